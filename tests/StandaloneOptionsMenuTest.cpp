// The Standalone's Options menu starts with the items of JUCE's own window, which JUCE
// makes inside its button's click and the Standalone makes again: JUCE's window is opened
// here, its Options button clicked, and the menu it shows read item by item, so that a
// JUCE whose menu differs fails this test rather than the Standalone's users.
#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "OptionsMenu.h"

#include <ostream>
#include <vector>

namespace
{
struct ShownItem
{
    int id = 0;
    juce::String text;
    bool separator = false;

    bool operator== (const ShownItem& other) const
    {
        return id == other.id && text == other.text && separator == other.separator;
    }
};

std::ostream& operator<< (std::ostream& out, const ShownItem& item)
{
    return out << (item.separator ? juce::String ("separator") : juce::String (item.id) + " \"" + item.text + "\"");
}

// A look-and-feel that notes every item a menu paints, as the menu holds it.
class ItemRecorder final : public juce::LookAndFeel_V4
{
public:
    void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options) override
    {
        painted.push_back ({ item.itemID, item.text, item.isSeparator });
        LookAndFeel_V4::drawPopupMenuItemWithOptions (g, area, highlighted, item, options);
    }

    std::vector<ShownItem> painted;
};

// Every window of the test gone, and the framework's look-and-feel back, whatever happened.
struct DefaultLookAndFeel
{
    explicit DefaultLookAndFeel (juce::LookAndFeel& lookAndFeel) { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    ~DefaultLookAndFeel()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

// (JUCE's plug-in headers define Component as juce::Component.)
Component* shownMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

// The items JUCE's own Standalone window shows when its Options button is clicked.
std::vector<ShownItem> itemsOfJucesOptionsMenu()
{
    ItemRecorder recorder;
    const DefaultLookAndFeel recording (recorder);
    juce::StandaloneFilterWindow window ("JUCE's window", juce::Colours::black, nullptr, false);
    window.setVisible (true);

    juce::Button* options = nullptr;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
            options = button;
    if (options == nullptr)
    {
        ADD_FAILURE() << "JUCE's window has no Options button";
        return {};
    }

    options->triggerClick();
    constexpr int waitMs = 5000;
    constexpr int stepMs = 20;
    for (int waited = 0; shownMenu() == nullptr && waited < waitMs; waited += stepMs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (stepMs);

    auto* menu = shownMenu();
    if (menu == nullptr)
    {
        ADD_FAILURE() << "JUCE's window showed no menu";
        return {};
    }

    recorder.painted.clear();
    menu->createComponentSnapshot (menu->getLocalBounds());
    return recorder.painted;
}

std::vector<ShownItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<ShownItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isSeparator });
    return items;
}
} // namespace

TEST (StandaloneOptionsMenu, StartsWithTheItemsOfJucesOwnWindow)
{
    const auto juces = itemsOfJucesOptionsMenu();
    ASSERT_FALSE (juces.empty());

    // Then a separator before the Standalone's own items.
    const auto ours = itemsOf (korvane::optionsMenu());
    ASSERT_GT (ours.size(), juces.size());
    const std::vector<ShownItem> start (ours.begin(), ours.begin() + (long) juces.size());
    EXPECT_EQ (start, juces);   // ids included: JUCE's handleMenuResult takes the same
    EXPECT_TRUE (ours[juces.size()].separator);
}
