/*
 * Runs an editor window inside a parent window over its own X connection. processEvents takes
 * events through Impl::dispatch, which turns them into CFrame calls or answers them itself. xcb
 * also reads its socket while it waits for a reply, so events can sit in its queue without the
 * descriptor showing them; the deferred list, hasQueuedEvents and the last loop of processEvents
 * keep those from being missed. Public methods that send requests for an existing window first
 * check that it is valid and that they run on the owner thread. The window is not mapped at
 * creation but by events handled in dispatch.
 */
#include "X11PlatformFrame.h"

#include "CDragContainer.h"
#include "CFrame.h"
#include "CairoDrawContext.h"
#include "UiThread.h"

#include <TVK/Log.h>

#include <cairo-xcb.h>
#include <xcb/xcb.h>
#include <xcb/randr.h>
#include <xcb/xcb_cursor.h>
#include <unistd.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit xkbExplicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>
#include <map>
#include <chrono>
#include <thread>

namespace {

// Interned once per process; a missing reply leaves it for the next use.
struct AtomRecord {
    const char* name;
    bool interned = false;
    xcb_atom_t atom = XCB_ATOM_NONE;
};

// Atoms belong to the server, not to a connection, so the windows of this process can share these
// records.
AtomRecord g_xembedInfo{"_XEMBED_INFO"};
AtomRecord g_xembed{"_XEMBED"};
AtomRecord g_xdndAware{"XdndAware"};
AtomRecord g_xdndProxy{"XdndProxy"};
AtomRecord g_clipboard{"CLIPBOARD"};
AtomRecord g_targets{"TARGETS"};
AtomRecord g_utf8{"UTF8_STRING"};
// The property on our own window into which another client writes the text we ask for.
AtomRecord g_transfer{"XCastineUISelection"};
AtomRecord g_workArea{"_NET_WORKAREA"};
AtomRecord g_currentDesktop{"_NET_CURRENT_DESKTOP"};

bool intern(xcb_connection_t* c, AtomRecord& record)
{
    if (record.interned)
        return true;
    // The first use waits for the server, and events that arrive meanwhile go into xcb's queue.
    // The 0 has the server create an atom it does not know yet.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(record.name)), record.name), nullptr);
    if (!reply)
        return false;
    record.atom = reply->atom;
    record.interned = true;
    std::free(reply);
    return true;
}

// From keysym to the toolkit's virtual key number, with 0 for no virtual key: Left (0xFF51) is 11,
// F1 (0xFFBE) is 40. Space is listed too, so it arrives as key 7 and not as a character.
const std::map<xkb_keysym_t, std::int32_t> kKeysymTable = {
    {0xFF08, 1},  {0xFF09, 2},  {0xFF0B, 3},  {0xFF0D, 4},  {0xFF13, 5},  {0xFF1B, 6},  {0x0020, 7},  {0xFF57, 9},
    {0xFF50, 10}, {0xFF51, 11}, {0xFF52, 12}, {0xFF53, 13}, {0xFF54, 14}, {0xFF55, 15}, {0xFF56, 16}, {0xFF60, 17},
    {0xFF61, 18}, {0xFF8D, 19}, {0xFF63, 21}, {0xFFFF, 22}, {0xFF6A, 23}, {0xFFAA, 34}, {0xFFAB, 35}, {0xFFAC, 36},
    {0xFFAD, 37}, {0xFFAE, 38}, {0xFFAF, 39}, {0xFFBE, 40}, {0xFFBF, 41}, {0xFFC0, 42}, {0xFFC1, 43}, {0xFFC2, 44},
    {0xFFC3, 45}, {0xFFC4, 46}, {0xFFC5, 47}, {0xFFC6, 48}, {0xFFC7, 49}, {0xFFC8, 50}, {0xFFC9, 51}, {0xFF7F, 52},
    {0xFF14, 53}};
// The keypad's Page Up, Page Down, Home and End count as such only with Shift held; otherwise
// onKey looks them up as characters.
const std::map<xkb_keysym_t, std::int32_t> kShiftKeysymTable = {{0xFF9A, 15}, {0xFF9B, 16}, {0xFF95, 10}, {0xFF9C, 9}};

// X11 takes window sizes of 1 to 65535; NaN and sizes out of that range are brought into it.
std::uint16_t windowExtent(double extent)
{
    // Written as a negation because each comparison with NaN is false, so NaN ends here as well.
    if (!(extent >= 1.0))
        return 1;
    return extent >= 65535.0 ? 65535 : static_cast<std::uint16_t>(extent);
}

CMouseButtons mouseModifiers(std::uint16_t state)
{
    CMouseButtons b = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        b |= kShift;
    if (state & XCB_MOD_MASK_CONTROL)
        b |= kControl;
    // Mod1 and Mod5 both count as Alt, here and in onKey.
    if (state & (XCB_MOD_MASK_1 | XCB_MOD_MASK_5))
        b |= kAlt;
    return b;
}

CMouseButtons buttonBit(int button) { return button == 1 ? kLButton : button == 2 ? kMButton : button == 3 ? kRButton : 0; }

// Names looked up in the cursor theme. 7 and 11 are the copy and move cursors of a drag; a type
// not listed gets the arrow.
const char* cursorName(std::int32_t type)
{
    switch (type) {
    case 2: return "size_hor";
    case 7: return "dnd-copy";
    case 9: return "openhand";
    case 10: return "closedhand";
    case 11: return "dnd-move";
    default: return "arrow";
    }
}

// The data of a drag started in this window. first and next walk the items, and one type holds for
// all of them. The pointers they return lead into the container's own strings, so they last only
// as long as the container.
class X11DragContainer : public CDragContainer {
public:
    X11DragContainer(std::vector<std::string> items, std::int32_t type, std::int32_t mode)
        : dropMode(mode), itemType(type), m_items(std::move(items))
    {
    }
    void* first(std::int32_t& size, std::int32_t& type) override
    {
        m_index = 0;
        return item(size, type);
    }
    void* next(std::int32_t& size, std::int32_t& type) override
    {
        ++m_index;
        return item(size, type);
    }
    std::int32_t getType(std::int32_t index) const override
    {
        return index >= 0 && index < getCount() ? itemType : kError;
    }
    std::int32_t getCount() const override { return static_cast<std::int32_t>(m_items.size()); }
    std::int32_t getDropMode() const override { return dropMode; }
    void setDropMode(std::int32_t mode) override { dropMode = mode; }

    std::int32_t dropMode;
    std::int32_t itemType;

private:
    void* item(std::int32_t& size, std::int32_t& type)
    {
        size = 0;
        type = kError;
        // Past the last item, or in an empty container, the result is null with size 0 and type
        // kError, which ends a walk.
        if (m_index >= m_items.size())
            return nullptr;
        type = itemType;
        size = static_cast<std::int32_t>(m_items[m_index].size());
        return m_items[m_index].data();
    }
    std::vector<std::string> m_items;
    std::size_t m_index = 0;
};

} // namespace

// Everything that belongs to one window and its connection. The pointers start null, so the
// destructor can clean up after a constructor that returned early.
struct X11PlatformFrame::Impl {
    Impl(std::uint32_t parent, const CRect& rect);
    ~Impl();

    void dispatch(xcb_generic_event_t* event);
    void drain();
    void onButtonPress(const xcb_button_press_event_t* e);
    void onButtonRelease(const xcb_button_release_event_t* e);
    void onMotion(const xcb_motion_notify_event_t* e);
    void onKey(const xcb_key_press_event_t* e, bool press);
    // Reads the keyboard's keymap and state from the server (again).
    void loadKeymap();
    void onSelectionRequest(const xcb_selection_request_event_t* e);
    bool readSelection(xcb_atom_t selection, std::string& text);
    bool waitForSelection(std::string& text);
    void map();
    void grab();
    void ungrab();
    void setCursor(std::int32_t type);
    void startDrag(X11DragContainer* drag, std::int32_t cursor, const CPoint& where);

    CRect frameRect;
    // Not owned. While it is null, dispatch drops events.
    CFrame* frame = nullptr;
    xcb_window_t parentWindow = 0;
    xcb_window_t window = 0;
    xcb_connection_t* connection = nullptr;
    xcb_cursor_context_t* cursorContext = nullptr;
    xkb_context* xkbContext = nullptr;
    // trackingState follows each key press and release and yields characters. lookupState is never
    // updated, so it yields a key's symbol as if no modifier were held.
    xkb_state* trackingState = nullptr;
    xkb_state* lookupState = nullptr;
    xkb_keymap* keymap = nullptr;
    // First event code of the XKB extension; 0 while its events are not selected.
    std::uint8_t xkbFirstEvent = 0;
    // Likewise RandR's, whose monitors (1.5) divide the screen.
    std::uint8_t randrFirstEvent = 0;
    bool randrMonitors = false;
    // Stays null when no visual of the screen matches the parent's; attachDrawContext then
    // refuses.
    xcb_visualtype_t* visual = nullptr;
    xcb_screen_t* screen = nullptr;
    CKeyCode keyCode;
    CPoint firstClick;
    std::uint32_t firstClickTime = 0;
    // 0: no click under way; 1: first button press seen; 2: first click finished, so a press now
    // can be a double click.
    std::int32_t clickState = 0;
    // Grabs in force; the pointer is released when this returns to 0.
    std::int32_t grabCount = 0;
    // The running drag. One reference is held here and given up on drop, when another drag starts,
    // or in the destructor.
    X11DragContainer* drag = nullptr;
    std::string clipboardText;
    // Events read while waiting for a selection, dispatched afterwards.
    std::deque<xcb_generic_event_t*> deferred;
    // Set at the very end of the constructor, so an early return leaves the window invalid.
    bool valid = false;
};

X11PlatformFrame::Impl::Impl(std::uint32_t parent, const CRect& rect) : frameRect(rect), parentWindow(parent)
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (int error = xcb_connection_has_error(connection)) {
        logError("xcbError ", error);
        // A busy X server refuses connections for a moment while its listen queue is
        // full: a few more tries, half a second in all, before the editor gives up.
        constexpr int kTries = 5;
        for (int attempt = 1; error && attempt < kTries; ++attempt) {
            // A connection in error still has to be disconnected to be freed. The waits grow
            // through 50, 100, 150 and 200 ms.
            xcb_disconnect(connection);
            ::usleep(static_cast<useconds_t>(attempt) * 50000);
            connection = xcb_connect(nullptr, &screenNumber);
            error = xcb_connection_has_error(connection);
        }
        if (error) {
            // The setup of a failed connection must not be read: no window then.
            const char* display = std::getenv("DISPLAY");
            logError("cannot open the X display \"", display ? display : "", "\"");
            xcb_disconnect(connection);
            // Null keeps the destructor from disconnecting a second time.
            connection = nullptr;
            return;
        }
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks to the display's default screen; the test on rem stops at the last screen should the
    // number be too high.
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    screen = it.data;
    if (xcb_cursor_context_new(connection, screen, &cursorContext) < 0)
        cursorContext = nullptr;

    // The xkb_x11 calls in loadKeymap need the extension set up on this connection, so this comes
    // first.
    xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
    xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    loadKeymap();
    // An XKB client hears of keymap changes through XKB's own events.
    if (const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id); xkb && xkb->present) {
        const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP
                                    | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS
                                    | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
        // Stays 0 without the extension; dispatch then learns of new key mappings from the core
        // MappingNotify alone.
        xkbFirstEvent = xkb->first_event;
    }
    // The work area and the monitors can change while the window is open: the root's
    // properties and RandR's changes are heard. Atoms first (see below).
    intern(connection, g_workArea);
    intern(connection, g_currentDesktop);
    const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An event mask on a window is kept per client, so this leaves the window manager's own choice
    // on the root as it is.
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    if (const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
        randr && randr->present) {
        if (xcb_randr_query_version_reply_t* version =
                xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr)) {
            // Monitor queries came with RandR 1.5. With an older server getWorkArea stops at the
            // window manager's area.
            randrMonitors = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
            std::free(version);
        }
        xcb_randr_select_input(connection, screen->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        // The server assigns extension event codes at run time, so dispatch compares against this
        // base.
        randrFirstEvent = randr->first_event;
    }

    // The window takes the parent's depth and visual, so the surface must use the
    // parent's visual too (a 32-bit host window is not the root visual).
    xcb_visualid_t visualId = screen->root_visual;
    if (xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, parent), nullptr)) {
        visualId = attributes->visual;
        std::free(attributes);
    }
    // The break leaves only the inner loop; the test for a found visual ends the outer one.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == visualId) {
                visual = v.data;
                break;
            }

    window = xcb_generate_id(connection);
    // X wants the values in the order of their mask bits, lowest first: background, backing store,
    // event mask. With no background the server does not clear exposed areas, which avoids a flash
    // before drawing.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_BACKING_STORE_WHEN_MAPPED, 0x60A0FF};
    xcb_void_cookie_t made = xcb_create_window_checked(
        connection, XCB_COPY_FROM_PARENT, window, parent, 0, 0, windowExtent(rect.right - rect.left),
        windowExtent(rect.bottom - rect.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXMAP | XCB_CW_BACKING_STORE | XCB_CW_EVENT_MASK, values);
    // Waits for the server's verdict, so a parent window that no longer exists shows up here and
    // not as a stray error event later.
    if (xcb_generic_error_t* error = xcb_request_check(connection, made)) {
        logError("xcbError ", int(error->error_code), " creating the window in 0x", std::hex, parent);
        std::free(error);
        return;
    }
    // Atoms first: reading their replies after the property changes would pull the
    // PropertyNotify that maps the window into xcb's queue, where the descriptor
    // no longer shows it.
    const bool info = intern(connection, g_xembedInfo);
    const bool aware = intern(connection, g_xdndAware);
    const bool proxy = intern(connection, g_xdndProxy);
    intern(connection, g_xembed);
    if (info) {
        const std::uint32_t words[] = {1, 0};
        // This change comes back as a PropertyNotify for our own window, and dispatch maps the
        // window on it. So the window appears only once events are processed.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, g_xembedInfo.atom, g_xembedInfo.atom, 32, 2, words);
    }
    if (aware) {
        const std::uint32_t version = 5;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, g_xdndAware.atom, XCB_ATOM_ATOM, 32, 1, &version);
    }
    // The window names itself as its own drag and drop proxy.
    if (proxy)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, g_xdndProxy.atom, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_flush(connection);
    valid = true;
}

void X11PlatformFrame::Impl::loadKeymap()
{
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (!xkbContext || device < 0)
        return;
    // The new keymap is built before the old one is let go, so on failure the window keeps working
    // with the keys it had.
    xkb_keymap* fresh = xkb_x11_keymap_new_from_device(xkbContext, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!fresh)
        return;
    // Both states belong to the old keymap, so they are replaced together with it.
    for (xkb_state* state : {lookupState, trackingState})
        if (state)
            xkb_state_unref(state);
    if (keymap)
        xkb_keymap_unref(keymap);
    keymap = fresh;
    // Starts from the keyboard's present state, so a Caps Lock already on counts. The plain state
    // on the next line starts with no modifier at all.
    trackingState = xkb_x11_state_new_from_device(keymap, connection, device);
    lookupState = xkb_state_new(keymap);
}

X11PlatformFrame::Impl::~Impl()
{
    // Deferred events were taken from xcb but not yet dispatched, and whoever takes an event frees
    // it.
    for (xcb_generic_event_t* e : deferred)
        std::free(e);
    if (connection) {
        if (lookupState)
            xkb_state_unref(lookupState);
        if (trackingState)
            xkb_state_unref(trackingState);
        if (keymap)
            xkb_keymap_unref(keymap);
        if (xkbContext)
            xkb_context_unref(xkbContext);
        if (cursorContext)
            xcb_cursor_context_free(cursorContext);
        xcb_flush(connection);
        // Closing the connection also makes the server destroy the window and end a grab still in
        // force.
        xcb_disconnect(connection);
    }
    if (drag)
        drag->dropReference();
}

void X11PlatformFrame::Impl::map()
{
    // Mapping a window that is already mapped has no effect, so several events may lead here.
    xcb_map_window(connection, window);
    xcb_flush(connection);
}

void X11PlatformFrame::Impl::drain()
{
    // Deferred events were read earlier than what xcb still holds, so they go first to keep the
    // order.
    while (!deferred.empty()) {
        xcb_generic_event_t* e = deferred.front();
        // Taken off before dispatch: a key handler that pastes can run waitForSelection, which
        // appends to this same list.
        deferred.pop_front();
        dispatch(e);
        std::free(e);
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
        dispatch(e);
        std::free(e);
    }
}

void X11PlatformFrame::Impl::dispatch(xcb_generic_event_t* event)
{
    if (!frame)
        return;
    // The mask takes off the bit that marks events sent by other clients, so those are treated
    // like the server's own.
    if (xkbFirstEvent && (event->response_type & 0x7F) == xkbFirstEvent) {
        // The XKB event kind is the byte after the response type.
        const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
        if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY)
            loadKeymap();
        return;
    }
    if (randrFirstEvent && ((event->response_type & 0x7F) == randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                            (event->response_type & 0x7F) == randrFirstEvent + XCB_RANDR_NOTIFY)) {
        frame->onWorkAreaChanged();
        return;
    }
    switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS:
        onKey(reinterpret_cast<xcb_key_press_event_t*>(event), true);
        break;
    case XCB_KEY_RELEASE:
        // Press and release events share one layout, so the same cast serves both.
        onKey(reinterpret_cast<xcb_key_press_event_t*>(event), false);
        break;
    case XCB_BUTTON_PRESS:
        onButtonPress(reinterpret_cast<xcb_button_press_event_t*>(event));
        break;
    case XCB_BUTTON_RELEASE:
        onButtonRelease(reinterpret_cast<xcb_button_release_event_t*>(event));
        break;
    case XCB_MOTION_NOTIFY:
        onMotion(reinterpret_cast<xcb_motion_notify_event_t*>(event));
        break;
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
        frame->invalidRect(CRect(e->x, e->y, e->x + e->width, e->y + e->height));
        break;
    }
    case XCB_MAPPING_NOTIFY:
        // Keys remapped while the window is open (a layout switch, or a tool that
        // borrows a spare key for a character) must be looked up in the new map.
        if (reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD)
            loadKeymap();
        break;
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (e->window == screen->root) {
            // An atom that could not be interned is 0, and the first test keeps it from matching.
            if ((g_workArea.atom && e->atom == g_workArea.atom) ||
                (g_currentDesktop.atom && e->atom == g_currentDesktop.atom))
                frame->onWorkAreaChanged();
        } else if (intern(connection, g_xembedInfo) && e->atom == g_xembedInfo.atom) {
            map();
        }
        break;
    }
    case XCB_SELECTION_REQUEST:
        onSelectionRequest(reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
    case XCB_CLIENT_MESSAGE: {
        auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
        // The second word of an _XEMBED message is its opcode; 0 is the embedder's notice that the
        // window is now embedded.
        if (intern(connection, g_xembed) && e->type == g_xembed.atom && e->data.data32[1] == 0)
            map();
        break;
    }
    default:
        break;
    }
}

void X11PlatformFrame::Impl::grab()
{
    // Grabs nest: a button press and a grabPointer call make 2, and the pointer is free only after
    // two ungrabs. Only the first asks the server.
    if (grabCount++ != 0)
        return;
    xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 1, window, 0x207C, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr);
    // A refused grab counts as none, so the matching ungrab finds 0 and does nothing.
    if (!reply || reply->status != XCB_GRAB_STATUS_SUCCESS)
        grabCount = 0;
    std::free(reply);
}

void X11PlatformFrame::Impl::ungrab()
{
    // Surplus ungrabs are ignored, which keeps the count from going below 0.
    if (grabCount == 0)
        return;
    if (--grabCount == 0) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

// Up to 4 whole pixels apart on each axis counts as the same place for clicks.
static bool nearPoint(const CPoint& a, const CPoint& b) { return std::abs(a.x - b.x) < 5 && std::abs(a.y - b.y) < 5; }

void X11PlatformFrame::Impl::onButtonPress(const xcb_button_press_event_t* e)
{
    CPoint where(e->event_x, e->event_y);
    const CMouseButtons modifiers = mouseModifiers(e->state);
    // X reports the wheel as buttons: 4 up, 5 down, 6 left, 7 right. Axis 1 is vertical and 0
    // horizontal; up and right give +1. It returns before the grab, and the release handler skips
    // the same buttons, so the grab count stays balanced.
    if (e->detail >= 4 && e->detail <= 7) {
        const std::int32_t axis = e->detail <= 5 ? 1 : 0;
        const float distance = (e->detail == 4 || e->detail == 7) ? 1.0f : -1.0f;
        frame->onWheel(where, axis, distance, modifiers);
        return;
    }
    CMouseButtons buttons = modifiers | buttonBit(e->detail);
    // A second press too late or too far is the first of a new pair.
    if (clickState == 2 && nearPoint(where, firstClick) && static_cast<std::uint32_t>(e->time - firstClickTime) <= 249) {
        buttons |= kDoubleClick;
        // Back to 0, so a third quick press starts a new pair and is not a second double click.
        clickState = 0;
    } else {
        clickState = 1;
        firstClickTime = e->time;
        firstClick = where;
    }
    const CMouseResult result = frame->onMouseDown(where, buttons);
    // Keeps moves and the release coming when the pointer leaves the window; onButtonRelease gives
    // this grab back.
    grab();
    if (result == kMouseEventHandled || result == kMouseDownEventHandledButDontNeedMovedOrUpEvents) {
        // Takes the keyboard only when a view used the press; otherwise the focus stays where it
        // is.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

void X11PlatformFrame::Impl::onButtonRelease(const xcb_button_release_event_t* e)
{
    // Wheel presses took no grab, so an ungrab here would end one that belongs to a held button.
    if (e->detail >= 4 && e->detail <= 7)
        return;
    CPoint where(e->event_x, e->event_y);
    const CMouseButtons buttons = mouseModifiers(e->state) | buttonBit(e->detail);
    // A release near the press completes the first click; after a double click or a move away the
    // count starts over.
    clickState = (clickState == 1 && nearPoint(where, firstClick)) ? 2 : 0;
    frame->onMouseUp(where, buttons);
    if (drag && e->detail == 1) {
        X11DragContainer* d = drag;
        // Cleared before onDrop: a handler that starts a new drag then finds no old one to
        // release, and its own is not overwritten here. The local pointer keeps our reference
        // until the drop is done.
        drag = nullptr;
        frame->onDrop(d, where);
        setCursor(0);
        d->dropReference();
    }
    ungrab();
}

void X11PlatformFrame::Impl::onMotion(const xcb_motion_notify_event_t* e)
{
    CPoint where(e->event_x, e->event_y);
    const CMouseButtons buttons = mouseModifiers(e->state) | buttonBit(e->detail);
    // Moving 5 pixels or more away breaks off a pending double click.
    if (!nearPoint(where, firstClick))
        clickState = 0;
    frame->onMouseMoved(where, buttons);
    if (drag && e->detail == 1) {
        const std::int32_t before = drag->dropMode;
        frame->onDragMove(drag, where);
        // onDragMove may have ended the drag, hence the second look at the pointer. The cursor is
        // loaded only when the mode changes: 0 gives the arrow, 2 the move cursor, others the copy
        // cursor.
        if (drag && drag->dropMode != before)
            setCursor(drag->dropMode == 0 ? 0 : drag->dropMode == 2 ? 11 : 7);
    }
    // Re-arms the motion hint. The reply is of no use; left unread it would pile up.
    xcb_get_motion_events_cookie_t cookie = xcb_get_motion_events(connection, window, e->time, e->time + 10000000u);
    xcb_discard_reply(connection, cookie.sequence);
}

void X11PlatformFrame::Impl::onKey(const xcb_key_press_event_t* e, bool press)
{
    // Without a keymap no key reaches the frame.
    if (!lookupState)
        return;
    // Looked up without modifiers, so Shift+Left is still found as Left; Shift travels in the
    // modifier bits.
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(lookupState, e->detail);
    // Releases must be fed in as well as presses, or a modifier would stay down for the characters
    // that follow.
    xkb_state_update_key(trackingState, e->detail, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    keyCode = CKeyCode{};
    auto found = kKeysymTable.end();
    if (e->state & XCB_MOD_MASK_SHIFT) {
        auto s = kShiftKeysymTable.find(symbol);
        if (s != kShiftKeysymTable.end())
            keyCode.virt = s->second;
    }
    if (keyCode.virt == 0) {
        // A key in neither table gets its character from trackingState, where Shift, Caps Lock and
        // the layout count. With Control xkb turns letters into control characters, so Ctrl+C
        // arrives as 3.
        found = kKeysymTable.find(symbol);
        if (found != kKeysymTable.end())
            keyCode.virt = found->second;
        else
            keyCode.character = xkb_state_key_get_utf32(trackingState, e->detail);
    }
    // Modifier bits: 1 Shift, 2 Alt, 8 Control. X gives the state from just before the event, so
    // pressing Shift itself arrives without the Shift bit.
    if (e->state & XCB_MOD_MASK_SHIFT)
        keyCode.modifier |= 1;
    if (e->state & (XCB_MOD_MASK_1 | XCB_MOD_MASK_5))
        keyCode.modifier |= 2;
    if (e->state & XCB_MOD_MASK_CONTROL)
        keyCode.modifier |= 8;
    if (press)
        frame->onKeyDown(keyCode);
    else
        frame->onKeyUp(keyCode);
}

void X11PlatformFrame::Impl::onSelectionRequest(const xcb_selection_request_event_t* e)
{
    // Left at none this is a refusal. The requestor gets its answer either way, so it need not
    // wait for one that never comes.
    xcb_atom_t property = XCB_ATOM_NONE;
    // Both selections serve the same stored text.
    const bool ours = e->selection == XCB_ATOM_PRIMARY || (intern(connection, g_clipboard) && e->selection == g_clipboard.atom);
    if (ours && !clipboardText.empty()) {
        intern(connection, g_utf8);
        intern(connection, g_targets);
        if ((g_utf8.interned && e->target == g_utf8.atom) || e->target == XCB_ATOM_STRING) {
            // The text's bytes only: a terminating zero would be pasted as a stray NUL.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, e->requestor, e->property, e->target, 8,
                                static_cast<std::uint32_t>(clipboardText.size()), clipboardText.data());
            property = e->property;
        } else if (g_targets.interned && e->target == g_targets.atom) {
            // TARGETS asks which formats are on offer, and most clients ask this before they
            // request the text.
            const xcb_atom_t targets[] = {g_utf8.atom, XCB_ATOM_STRING};
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, e->requestor, e->property, XCB_ATOM_ATOM, 32, 2, targets);
            property = e->property;
        } else {
            logInfo("selection xclip || primary but something else");
        }
    }
    // The requestor matches the answer to its request by these fields, so they are copied back
    // unchanged.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = e->time;
    notify.requestor = e->requestor;
    notify.selection = e->selection;
    notify.target = e->target;
    notify.property = property;
    xcb_send_event(connection, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
}

static bool readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, std::string& text)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 10000), nullptr);
    if (!reply)
        return false;
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    // Stops at the first NUL, because some owners send a terminating zero along with the text. A
    // property that is not set gives an empty text and true.
    text.assign(data, strnlen(data, static_cast<std::size_t>(length)));
    std::free(reply);
    return true;
}

// Polls for the other client's answer on the calling thread. With 50 attempts and 4 ms of sleep
// after an empty one, it gives up after about 200 ms; an event that arrives uses up an attempt
// without sleeping.
bool X11PlatformFrame::Impl::waitForSelection(std::string& text)
{
    // The request may still be in xcb's buffer, and no answer comes until it is sent.
    xcb_flush(connection);
    for (int attempt = 0; attempt < 50; ++attempt) {
        xcb_generic_event_t* e = xcb_poll_for_event(connection);
        if (e) {
            const int type = e->response_type & 0x7F;
            bool done = false;
            if (type == XCB_SELECTION_NOTIFY) {
                auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                done = n->property == g_transfer.atom && readProperty(connection, n->requestor, g_transfer.atom, text);
            } else if (type == XCB_PROPERTY_NOTIFY && reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == g_transfer.atom) {
                done = readProperty(connection, window, g_transfer.atom, text);
            } else {
                // Kept: a release lost here would leave the pointer grabbed.
                deferred.push_back(e);
                // Now owned by the deferred list; the free below then gets null and does nothing.
                e = nullptr;
            }
            std::free(e);
            if (done)
                return true;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return false;
}

bool X11PlatformFrame::Impl::readSelection(xcb_atom_t selection, std::string& text)
{
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const xcb_window_t who = owner->owner;
    std::free(owner);
    // Our own text is returned directly. Asking for it would send a SelectionRequest to this same
    // window, which could not be answered while this thread waits here.
    if (who == window) {
        text = clipboardText;
        return true;
    }
    // Without an owner nobody would answer, so no time is spent waiting.
    if (who == XCB_NONE || !intern(connection, g_utf8) || !intern(connection, g_transfer))
        return false;
    xcb_convert_selection(connection, window, selection, g_utf8.atom, g_transfer.atom, XCB_CURRENT_TIME);
    return waitForSelection(text);
}

void X11PlatformFrame::Impl::setCursor(std::int32_t type)
{
    if (!cursorContext)
        return;
    xcb_cursor_t cursor = xcb_cursor_load_cursor(cursorContext, cursorName(type));
    xcb_change_window_attributes(connection, screen->root, XCB_CW_CURSOR, &cursor);
    xcb_flush(connection);
    // Drops only our name for the cursor; the server keeps it for as long as a window uses it.
    // XCB_NONE means it could not be loaded.
    if (cursor != XCB_NONE)
        xcb_free_cursor(connection, cursor);
}

// Takes over the caller's reference to the container. A drag still running is released first, so
// there is at most one.
void X11PlatformFrame::Impl::startDrag(X11DragContainer* d, std::int32_t cursor, const CPoint& where)
{
    if (drag)
        drag->dropReference();
    drag = d;
    if (frame) {
        // The cursor is set before the frame hears of the drag.
        frame->setCursor(cursor);
        frame->onDragEnter(drag, where);
    }
}

// --- handle ----------------------------------------------------------------------------

std::unique_ptr<IPlatformFrame> createX11PlatformFrame(std::uint32_t parentWindow, const CRect& size)
{
    auto platform = std::make_unique<X11PlatformFrame>();
    // May fail, and the object is returned all the same: callers look at isValid.
    platform->create(parentWindow, size);
    return platform;
}

X11PlatformFrame::X11PlatformFrame() = default;

X11PlatformFrame::~X11PlatformFrame() { destroy(); }

bool X11PlatformFrame::onOwnerThread() const { return tessiv::onUiThread(m_owner); }

void X11PlatformFrame::create(std::uint32_t parentWindow, const CRect& frameRect)
{
    if (!onOwnerThread())
        return;
    // The new window is made while the old one still exists; the move below then destroys the old
    // one, even when the new one is not valid.
    auto fresh = std::make_unique<Impl>(parentWindow, frameRect);
    // Lets setFrame be called before or after create.
    fresh->frame = m_frame;
    m_impl = std::move(fresh);
}

void X11PlatformFrame::destroy()
{
    if (onOwnerThread())
        m_impl.reset();
}

bool X11PlatformFrame::isValid() const { return m_impl && m_impl->valid; }

void X11PlatformFrame::setFrame(CFrame* frame)
{
    m_frame = frame;
    // Events go to the new frame from the next dispatch on; null makes them be dropped.
    if (m_impl)
        m_impl->frame = frame;
}

bool X11PlatformFrame::hasQueuedEvents()
{
    if (!isValid() || !onOwnerThread())
        return false;
    // The queue can be looked into only by taking an event out, so it moves to the end of the
    // deferred list, which drain empties first; the order is kept. This call does not read the
    // socket.
    if (xcb_generic_event_t* e = xcb_poll_for_queued_event(m_impl->connection))
        m_impl->deferred.push_back(e);
    return !m_impl->deferred.empty();
}

// For a poll loop. A quiet descriptor does not prove that no event waits, so hasQueuedEvents has
// to be asked as well.
int X11PlatformFrame::getFileDescriptor() const { return isValid() ? xcb_get_file_descriptor(m_impl->connection) : -1; }

void X11PlatformFrame::processEvents()
{
    if (!isValid() || !onOwnerThread())
        return;
    m_impl->drain();
    // The focus itself is not used. A reply comes only after the server has handled the requests
    // sent before it, so this waits until they have taken effect.
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(m_impl->connection, xcb_get_input_focus(m_impl->connection), nullptr);
    std::free(sync);
    xcb_flush(m_impl->connection);
    // Events read while waiting for the sync reply sit in xcb's queue, and the
    // descriptor no longer shows them.
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(m_impl->connection)) {
        // A handler here may defer further events. They wait for the next processEvents, and
        // hasQueuedEvents reports them.
        m_impl->dispatch(e);
        std::free(e);
    }
}

bool X11PlatformFrame::getGeometry(CRect& rect)
{
    if (!isValid() || !onOwnerThread())
        return false;
    // The server's figures, so a size set by the host shows here too.
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(m_impl->connection, xcb_get_geometry(m_impl->connection, m_impl->window), nullptr);
    if (!g)
        return false;
    rect.left = g->x;
    rect.right = g->x + g->width;
    rect.bottom = rect.top + g->height;
    std::free(g);
    return true;
}

namespace {
// The root window's CARDINAL property as 32-bit words; empty when it is not set.
std::vector<std::uint32_t> rootCardinals(xcb_connection_t* c, xcb_window_t root, AtomRecord& name)
{
    // Stays empty on each failure, so callers need only look at the size.
    std::vector<std::uint32_t> words;
    if (!intern(c, name))
        return words;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, name.atom, XCB_ATOM_CARDINAL, 0, 1024), nullptr);
    if (!reply)
        return words;
    if (reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so it is divided by 4 to count words.
        words.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return words;
}
} // namespace

bool X11PlatformFrame::getWorkArea(CRect& area)
{
    if (!isValid() || !onOwnerThread() || !m_impl->screen)
        return false;
    xcb_connection_t* c = m_impl->connection;
    const xcb_window_t root = m_impl->screen->root;
    // A window manager's work area (the screen less its panels) for the current
    // desktop, four words per desktop; else the whole screen.
    area = CRect(0, 0, m_impl->screen->width_in_pixels, m_impl->screen->height_in_pixels);
    const std::vector<std::uint32_t> areas = rootCardinals(c, root, g_workArea);
    const std::vector<std::uint32_t> desktop = rootCardinals(c, root, g_currentDesktop);
    // Desktop 1 starts at word 4, and words 4 to 7 are its x, y, width and height. A desktop past
    // the end of the list uses the first entry.
    size_t at = desktop.empty() ? 0 : size_t(desktop[0]) * 4;
    if (at + 4 > areas.size())
        at = 0;
    // With an empty list the index is 0 and this test fails, so the whole screen stays.
    if (areas.size() >= at + 4 && areas[at + 2] > 0 && areas[at + 3] > 0)
        area = CRect(areas[at], areas[at + 1], CCoord(areas[at]) + areas[at + 2], CCoord(areas[at + 1]) + areas[at + 3]);
    // The work area spans every monitor: the window's monitor (the one it overlaps
    // most, else the one nearest its middle) holds it.
    if (!m_impl->randrMonitors)
        return true;
    xcb_randr_get_monitors_reply_t* monitors =
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
    if (!monitors)
        return true;
    CRect window;
    xcb_get_geometry_reply_t* size =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, m_impl->window), nullptr);
    // The window lies inside the host's windows, and its geometry gives a position relative to the
    // parent only; translating its corner to the root gives the place on the screen.
    if (xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, m_impl->window, root, 0, 0), nullptr)) {
        window = CRect(origin->dst_x, origin->dst_y, origin->dst_x + (size ? size->width : 1),
                       origin->dst_y + (size ? size->height : 1));
        std::free(origin);
    }
    std::free(size);
    CRect chosen;
    // Below each possible score: squared distances between X's 16-bit coordinates are far smaller
    // than 1e17.
    double best = -1;
    for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const CRect monitor(it.data->x, it.data->y, CCoord(it.data->x) + it.data->width,
                            CCoord(it.data->y) + it.data->height);
        // The shared area; the max with 0 keeps two negative sides from multiplying into a
        // positive one.
        const double overlap = std::max(0.0, std::min(window.right, monitor.right) - std::max(window.left, monitor.left)) *
                               std::max(0.0, std::min(window.bottom, monitor.bottom) - std::max(window.top, monitor.top));
        const double dx = (window.left + window.right) / 2 - (monitor.left + monitor.right) / 2;
        const double dy = (window.top + window.bottom) / 2 - (monitor.top + monitor.bottom) / 2;
        // Overlap first, the smaller monitor of two that overlap it alike (one set
        // inside another); among monitors it does not touch, the nearest.
        const double score = overlap > 0 ? 1e18 + overlap : 1e17 - (dx * dx + dy * dy);
        const bool smaller = chosen.getWidth() * chosen.getHeight() > monitor.getWidth() * monitor.getHeight();
        // Monitors without a size are passed over.
        if (monitor.getWidth() > 0 && monitor.getHeight() > 0 && (score > best || (score == best && smaller))) {
            best = score;
            chosen = monitor;
        }
    }
    std::free(monitors);
    // No usable monitor was listed, so the area found above stands.
    if (best < 0)
        return true;
    // A work area of 3840 by 1050 over two monitors side by side, each 1920 by 1080, gives 1920 to
    // 3840 and 0 to 1050 for the right one.
    const CRect within(std::max(area.left, chosen.left), std::max(area.top, chosen.top),
                       std::min(area.right, chosen.right), std::min(area.bottom, chosen.bottom));
    // When the work area does not reach the chosen monitor, the whole monitor is used.
    area = within.getWidth() > 0 && within.getHeight() > 0 ? within : chosen;
    return true;
}

void X11PlatformFrame::setSize(const CRect& rect, bool resizeParent)
{
    if (!isValid() || !onOwnerThread())
        return;
    // Width and height only, so the window stays at its place in the parent.
    const std::uint32_t size[] = {windowExtent(rect.right - rect.left), windowExtent(rect.bottom - rect.top)};
    const std::uint16_t mask = XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    if (resizeParent)
        xcb_configure_window(m_impl->connection, m_impl->parentWindow, mask, size);
    xcb_configure_window(m_impl->connection, m_impl->window, mask, size);
    xcb_flush(m_impl->connection);
}

void X11PlatformFrame::setCursor(std::int32_t type)
{
    if (isValid() && onOwnerThread())
        m_impl->setCursor(type);
}

void X11PlatformFrame::grabPointer()
{
    if (isValid() && onOwnerThread())
        m_impl->grab();
}

void X11PlatformFrame::ungrabPointer()
{
    if (isValid() && onOwnerThread())
        m_impl->ungrab();
}

bool X11PlatformFrame::setClipboardText(const char* text)
{
    if (!isValid() || !onOwnerThread())
        return false;
    // X does not store a selection: the text must stay here, and onSelectionRequest hands it out
    // when another client asks. Null becomes an empty text, for which requests are refused.
    m_impl->clipboardText = text ? text : "";
    if (intern(m_impl->connection, g_clipboard))
        xcb_set_selection_owner(m_impl->connection, m_impl->window, g_clipboard.atom, XCB_CURRENT_TIME);
    // The text is offered for middle-button pasting as well.
    xcb_set_selection_owner(m_impl->connection, m_impl->window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_flush(m_impl->connection);
    return true;
}

bool X11PlatformFrame::getClipboardText(std::string& text)
{
    if (!isValid() || !onOwnerThread())
        return false;
    // CLIPBOARD goes first; PRIMARY is tried when it has no owner or no answer comes in time.
    if (intern(m_impl->connection, g_clipboard) && m_impl->readSelection(g_clipboard.atom, text))
        return true;
    return m_impl->readSelection(XCB_ATOM_PRIMARY, text);
}

void X11PlatformFrame::startDragStrings(const CPoint& where, const std::vector<std::string>& items, std::int32_t dropMode)
{
    // The new container goes straight to startDrag, which holds it from here on.
    if (isValid() && onOwnerThread())
        m_impl->startDrag(new X11DragContainer(items, 0, dropMode), 7, where);
}

void X11PlatformFrame::startDragString(const CPoint& where, const std::string& item, bool copy, bool move)
{
    if (!isValid() || !onOwnerThread())
        return;
    // Move wins when both are allowed: mode 2 for move, 1 for copy, 0 for neither.
    auto* drag = new X11DragContainer({item}, CDragContainer::kUnicodeText, move ? 2 : copy ? 1 : 0);
    m_impl->startDrag(drag, move ? 11 : 7, where);
}

bool X11PlatformFrame::attachDrawContext(CairoDrawContext& context)
{
    // The surface must use the visual the window was made with, so without a match there is no
    // drawing.
    if (!isValid() || !onOwnerThread() || !m_impl->visual)
        return false;
    const CRect r = getFrameRect();
    const int width = static_cast<int>(r.right - r.left);
    const int height = static_cast<int>(r.bottom - r.top);
    cairo_surface_t* surface = cairo_xcb_surface_create(m_impl->connection, m_impl->window, m_impl->visual, width, height);
    const bool ok = context.attachWindow(surface, width, height);
    // Drops our own reference, whether or not the context took the surface.
    cairo_surface_destroy(surface);
    return ok;
}

std::uint32_t X11PlatformFrame::getWindow() const { return m_impl ? m_impl->window : 0; }

xcb_connection_t* X11PlatformFrame::getConnection() const { return m_impl ? m_impl->connection : nullptr; }

xcb_visualtype_t* X11PlatformFrame::getVisual() const { return m_impl ? m_impl->visual : nullptr; }

// The frame's size counts once there is a frame; before that the rectangle given to create, and
// without a window an empty one.
CRect X11PlatformFrame::getFrameRect() const { return m_frame ? m_frame->getViewSize() : (m_impl ? m_impl->frameRect : CRect()); }
