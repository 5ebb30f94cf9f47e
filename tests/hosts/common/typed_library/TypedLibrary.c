/* A library that registers a GLib type on first use, as the engine's image and font
   libraries do. */
#include <glib-object.h>

typedef struct {
    GObject parent;
} TypedThing;

typedef struct {
    GObjectClass parent;
} TypedThingClass;

G_DEFINE_TYPE(TypedThing, typed_thing, G_TYPE_OBJECT)

static void typed_thing_class_init(TypedThingClass* klass) { (void)klass; }
static void typed_thing_init(TypedThing* self) { (void)self; }

__attribute__((visibility("default"))) unsigned long typedLibraryType(void)
{
    return (unsigned long)typed_thing_get_type();
}
