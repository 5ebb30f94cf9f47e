// The menu model, the bar built from it and the dispatch of menu commands.
#include <Application.h>

#include <gtest/gtest.h>

#include <giomm/init.h>
#include <giomm/menu.h>

#include <string>
#include <vector>

namespace tessiv {
namespace {

// Checks the application's menu model, the Gio menu bar built from it and the routing of commands,
// using a delegate that records the calls it gets. Application::instance() is shared by the whole
// process, so menus added in one case are still there in the next. SetUp therefore registers a
// fresh delegate and fresh handlers, and the cases measure rebuilds against a baseline instead of
// assuming an empty model.
struct RecordingDelegate : DelegateAdapter {
    std::vector<std::string>* calls;
    bool allowQuit = true;
    explicit RecordingDelegate(std::vector<std::string>* c) : calls(c) {}
    void launch() override { calls->push_back("launch"); }
    bool canQuit() override { return allowQuit; }
    void showAbout() override { calls->push_back("about"); }
    void showPreferences() override { calls->push_back("preferences"); }
    void open() override { calls->push_back("open"); }
    void saveAs() override { calls->push_back("saveas"); }
    void saveAsDefault() override { calls->push_back("default"); }
    bool canSaveAs() override { return false; }
};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto delegate = std::make_unique<RecordingDelegate>(&calls);
        // Taken before the move, after which the local pointer is null. The application owns the
        // delegate from then on.
        recorder = delegate.get();
        Application::instance().registerDelegate(std::move(delegate));
        // The application lives for the process: only its first install adds the items.
        firstInstall = Application::instance().getMenus().empty();
        // The first handler counts quits and the second counts rebuilds. Installing also calls the
        // delegate's launch, which is why calls already holds "launch" when a case begins.
        Application::instance().installHandlers({[this] { ++quits; }, [this] { ++rebuilds; }});
    }
    std::vector<std::string> calls;
    RecordingDelegate* recorder = nullptr;
    int quits = 0, rebuilds = 0;
    bool firstInstall = false;
};

std::string attribute(GMenuModel* menu, int index, const char* name)
{
    gchar* text = nullptr;
    if (!g_menu_model_get_item_attribute(menu, index, name, "s", &text))
        return "<none>";
    std::string value = text;
    g_free(text);
    return value;
}

std::string attribute(const Glib::RefPtr<Gio::Menu>& menu, int index, const char* name)
{
    return attribute(G_MENU_MODEL(menu->gobj()), index, name);
}

// The submenu of a bar entry; the caller unrefs it.
GMenuModel* submenuOf(const Glib::RefPtr<Gio::Menu>& bar, int index)
{
    return g_menu_model_get_item_link(G_MENU_MODEL(bar->gobj()), index, "submenu");
}

TEST_F(MenuTest, StandardMenusBuildTheBar)
{
    EXPECT_EQ(calls, std::vector<std::string>{"launch"});
    // Two menus of three items give 6 rebuilds on the first install.
    EXPECT_EQ(rebuilds, firstInstall ? 6 : 0) << "one rebuild per item added, none for an item already there";
    Gio::init();
    const auto bar = makeMenuBar();
    // Another case may have added menus after these two.
    ASSERT_GE(bar->get_n_items(), 2);
    EXPECT_EQ(attribute(bar, 0, "label"), "Application");
    EXPECT_EQ(attribute(bar, 1, "label"), "File");
    struct Row {
        int menu, item;
        const char *label, *action, *accel;
    };
    // Labels and actions are checked separately because they differ: the item labelled "Save
    // as..." has the action win.File.Saveas, without the space or the dots.
    const Row rows[] = {{0, 0, "About", "win.Application.About", "<none>"},
                        {0, 1, "Preferences", "win.Application.Preferences", "<none>"},
                        {0, 2, "Quit", "win.Application.Quit", "<Primary>q"},
                        {1, 0, "Open...", "win.File.Open", "<none>"},
                        {1, 1, "Save as...", "win.File.Saveas", "<none>"},
                        {1, 2, "Save as default", "win.File.Saveasdefault", "<none>"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        GMenuModel* submenu = submenuOf(bar, r.menu);
        ASSERT_NE(submenu, nullptr);
        EXPECT_EQ(g_menu_model_get_n_items(submenu), 3);
        EXPECT_EQ(attribute(submenu, r.item, "label"), r.label);
        EXPECT_EQ(attribute(submenu, r.item, "action"), r.action);
        EXPECT_EQ(attribute(submenu, r.item, "accel"), r.accel);
        g_object_unref(submenu);
    }
}

TEST_F(MenuTest, ModelRulesForAddedItems)
{
    Application& app = Application::instance();
    // The baseline is 6 or 0, depending on whether this case made the first install.
    const int installed = rebuilds;
    app.addMenuItem({"File", "Open"}, 0);
    EXPECT_EQ(rebuilds, installed) << "an item already there changes nothing";
    app.addMenuItem({"My Tools", "Do It Now"}, 0);
    app.addMenuItem({"Tildes", "~"}, 0);
    // Each of the two new items causes a rebuild, even "~", which never shows in the bar.
    EXPECT_EQ(rebuilds, installed + 2);

    const AppMenuItem spaced{"My Tools", "Do It Now", 0};
    // Spaces become underscores in the action name, while the label keeps them.
    EXPECT_EQ(menuActionName(spaced), "win.My_Tools.Do_It_Now");
    EXPECT_EQ(menuItemLabel(spaced), "Do It Now");
    Gio::init();
    const auto bar = makeMenuBar();
    // Application, File, My Tools and Tildes, so Tildes is at index 3.
    ASSERT_EQ(bar->get_n_items(), 4);
    GMenuModel* tildes = submenuOf(bar, 3);
    ASSERT_NE(tildes, nullptr);
    EXPECT_EQ(g_menu_model_get_n_items(tildes), 0) << "a menu of skipped items stays, empty";
    g_object_unref(tildes);

    // Not a real window: the address is only good for comparing with listed windows and must not
    // be dereferenced.
    AppWindow* stranger = reinterpret_cast<AppWindow*>(&rebuilds);
    EXPECT_TRUE(app.getMenus(stranger).empty()) << "a window that is not listed has no menus";
    EXPECT_EQ(app.getMenus().size(), 4u);
}

TEST_F(MenuTest, CommandsReachTheDelegate)
{
    Application& app = Application::instance();
    // Drops the "launch" recorded during SetUp.
    calls.clear();
    const std::pair<MenuItemId, const char*> commands[] = {{{"Application", "About"}, "about"},
                                                           {{"Application", "Preferences"}, "preferences"},
                                                           {{"File", "Open"}, "open"},
                                                           {{"File", "Saveas"}, "saveas"},
                                                           {{"File", "Saveasdefault"}, "default"}};
    for (const auto& [id, call] : commands) {
        EXPECT_TRUE(app.handleMenuAction(id, false));
        EXPECT_EQ(calls.back(), call);
    }
    calls.clear();
    // Names are matched by case: "file" does not find "File", either as a command or as a query.
    EXPECT_FALSE(app.handleMenuAction({"file", "open"}, false));
    EXPECT_FALSE(app.handleMenuAction({"file", "open"}, true));
    EXPECT_TRUE(calls.empty());
    // The recording delegate answers false from canSaveAs, so this result can be told apart from
    // the true that Open gives below.
    EXPECT_FALSE(app.handleMenuAction({"File", "Saveas"}, true)) << "the query asks the delegate";
    EXPECT_TRUE(app.handleMenuAction({"File", "Open"}, true));
    EXPECT_TRUE(calls.empty()) << "a query performs nothing";

    // Quit ends in the installed quit handler, after canQuit has agreed.
    EXPECT_TRUE(app.handleMenuAction({"Application", "Quit"}, false));
    EXPECT_EQ(quits, 1);
    recorder->allowQuit = false;
    app.quit();
    EXPECT_EQ(quits, 1) << "the delegate vetoes";
}

TEST_F(MenuTest, QuitFromInsideTheQuitHandlerDoesNothing)
{
    Application& app = Application::instance();
    int nested = 0;
    // Replaces the handlers from SetUp with one that calls quit again. If the inner call were not
    // ignored, the handler would keep re-entering itself and nested would pass 1.
    app.installHandlers({[&] {
                             ++nested;
                             app.quit();
                         },
                         nullptr});
    app.quit();
    EXPECT_EQ(nested, 1);
}

} // namespace
} // namespace tessiv
