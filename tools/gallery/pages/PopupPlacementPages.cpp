// Gallery pages of where a knob's popups land at the editor's scale: the knob's parameter menu opened
// with a right click and its link viewer opened with a ctrl-click, each a window of its own on the
// desktop, copied into the page where it appeared on screen; a red cross marks the pointer. The
// "editor-link-viewers" pages: the main editor with its rack closed and the link viewers ("Mix Mods") of
// its bottom row's first and last knobs, Fatten and Mix, which open above the knobs and inside the editor;
// on the "-grown" pages each viewer has had four rows added with "+" and stays inside the editor.

#include "GalleryPage.h"

#include "editors/FervaneUI.h"
#include "editors/ModLinkViewer.h"
#include "processors/FervaneProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/PopupPlacement.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
/** An editor with one knob, and the pictures of the windows that opened from it. */
struct PopupPlacementPage : juce::Component
{
    PopupPlacementPage()
    {
        processor.replaceMod (0, AutoMod::waveGenType);
        processor.mod (0)->addLink (&processor.drive, 0.4f);
        auto* panel = new juce::Component();
        panel->setSize (width, height);
        panel->addAndMakeVisible (knob);
        knob.setBounds (30, 30, 60, 70);
        editor = std::make_unique<AP_Editor> (panel, &processor);
        addAndMakeVisible (*editor);
        editor->setBounds (0, 0, width, height);
        setSize (width, height);
    }

    ~PopupPlacementPage() override
    {
        // The knob goes before the panel that the editor owns.
        knob.getParentComponent()->removeChildComponent (&knob);
    }

    /** Copies the desktop window into the page at the place it has on screen. */
    void capture (juce::Component& window)
    {
        const auto onScreen = window.getScreenBounds().toFloat();
        const auto scale = PopupPlacement::scaleOf (window);
        const auto topLeft = getLocalPoint (nullptr, onScreen.getTopLeft());
        const auto bottomRight = getLocalPoint (nullptr, onScreen.getBottomRight());
        pictures.push_back ({ window.createComponentSnapshot (window.getLocalBounds(), true, scale),
                              juce::Rectangle<float> (topLeft, bottomRight) });
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        for (const auto& [image, area] : pictures)
            g.drawImage (image, area);
        g.setColour (juce::Colours::red);
        for (const auto& p : pointers)
        {
            g.drawLine (p.x - 6.0f, p.y, p.x + 6.0f, p.y, 1.5f);
            g.drawLine (p.x, p.y - 6.0f, p.x, p.y + 6.0f, 1.5f);
        }
    }

    static constexpr int width = 420, height = 400;
    TestProcessor processor { "Gallery Popups" };
    QM_Slider knob { &processor.drive };
    std::unique_ptr<AP_Editor> editor;
    std::vector<std::pair<juce::Image, juce::Rectangle<float>>> pictures;
    std::vector<juce::Point<float>> pointers;
};

juce::Component* newestDesktopWindow (const std::function<bool (juce::Component&)>& wanted)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && wanted (*c))
            return c;
    return nullptr;
}

void openKnobPopups (TestWindow& window, juce::Component& c)
{
    auto& page = static_cast<PopupPlacementPage&> (c);
    ModLinkViewer::installFactories();
    const auto isMenu = [] (juce::Component& w) { return w.getName() == "menu"; };
    const auto isViewer = [] (juce::Component& w) { return dynamic_cast<ModLinkViewer*> (&w) != nullptr; };

    // Near the screen's corner, so the menu fits below the pointer even at scale 2.
    window.getWindow().setTopLeftPosition (20, 20);
    pumpMessageLoop (50);

    // The parameter menu, right-clicked right of the knob's centre (the system pointer is put there too).
    const juce::Point<float> menuAt { 70.0f, 60.0f };
    juce::Desktop::setMousePosition (page.localPointToGlobal (menuAt).roundToInt());
    pumpMessageLoop (20);
    window.click (menuAt, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    if (pumpMessageLoopUntil ([&] { return newestDesktopWindow (isMenu) != nullptr; }))
    {
        pumpMessageLoop (100);
        // The menu, and a sub-menu that the pointer resting on its row may have opened.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* w = desktop.getComponent (i); w != nullptr && w->isVisible() && isMenu (*w))
                page.capture (*w);
        page.pointers.push_back (menuAt);
    }
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessageLoopUntil ([&] { return newestDesktopWindow (isMenu) == nullptr; });

    // The link viewer, under the knob.
    window.click ({ 60.0f, 65.0f },
                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    if (auto* viewer = newestDesktopWindow (isViewer))
    {
        pumpMessageLoop (100);
        page.capture (*viewer);
        delete viewer;
    }
    page.repaint();
}

/** The main editor, rack closed, and the link viewers its corner knobs opened. */
struct EditorViewersPage : juce::Component
{
    EditorViewersPage()
    {
        processor.replaceMod (0, AutoMod::waveGenType);
        const AutoMod::Ptr mods[] = { processor.mods[0], processor.addMod (AutoMod::adsrType), processor.addMetaMod() };
        for (const auto index : { FervaneProcessor::fattenIndex, FervaneProcessor::mixIndex })
            for (const auto& mod : mods)
                mod->addLink (processor.getParam (index), 0.5f);
        // Linked to nothing: "+" offers them.
        for (const auto& extra : { processor.addMod (AutoMod::waveGenType), processor.addMod (AutoMod::adsrType),
                                   processor.addMetaMod(), processor.addMetaMod() })
            extras.add (extra);
        editor.reset (processor.createEditor());
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
    }

    ~EditorViewersPage() override
    {
        editor.reset();
        // The editor recoloured the process-wide look; later pages start from its own seed again.
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->setColourScheme (StyleSheet::getDefaultSeed());
    }

    void resized() override { editor->setBounds (getLocalBounds()); }

    void paintOverChildren (juce::Graphics& g) override
    {
        for (const auto& [image, area] : pictures)
            g.drawImage (image, area);
    }

    FervaneProcessor processor;
    juce::ReferenceCountedArray<AutoMod> extras;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::vector<std::pair<juce::Image, juce::Rectangle<float>>> pictures;
};

/** Links each modulator the viewer's "+" offers and its knob lacks, as choosing it from the menu does. */
void addEveryRow (ModLinkViewer& viewer, const juce::ReferenceCountedArray<AutoMod>& extras)
{
    pumpMessageLoopUntil ([&viewer] { return viewer.isReadyToPaint(); });
    for (const auto& extra : extras)
    {
        viewer.buildAddModMenu();
        for (int item = 1; viewer.getAddMenuModulator (item) != nullptr; ++item)
            if (viewer.getAddMenuModulator (item) == extra)
                viewer.linkChosenMod (item);
    }
}

void openCornerViewers (TestWindow& window, juce::Component& c, bool grow)
{
    auto& page = static_cast<EditorViewersPage&> (c);
    ModLinkViewer::installFactories();
    window.getWindow().setTopLeftPosition (20, 20);
    pumpMessageLoop (50);
    auto* panel = dynamic_cast<AP_Editor&> (*page.editor).getPanel();
    auto* main = dynamic_cast<FervaneUI*> (panel);
    if (main == nullptr)
        return;

    for (const auto index : { FervaneProcessor::fattenIndex, FervaneProcessor::mixIndex })
    {
        QM_Slider::handleMenuResult (QM_Slider::linksItemId, main->getSlider (index));
        auto* viewer = dynamic_cast<ModLinkViewer*> (
            newestDesktopWindow ([] (juce::Component& w) { return dynamic_cast<ModLinkViewer*> (&w); }));
        if (viewer == nullptr)
            continue;
        if (grow)
            addEveryRow (*viewer, page.extras);
        pumpMessageLoop (100);
        const auto onScreen = viewer->getScreenBounds().toFloat();
        page.pictures.push_back (
            { viewer->createComponentSnapshot (viewer->getLocalBounds(), true, PopupPlacement::scaleOf (*viewer)),
              { page.getLocalPoint (nullptr, onScreen.getTopLeft()),
                page.getLocalPoint (nullptr, onScreen.getBottomRight()) } });
        delete viewer;
        // The next knob's "+" offers the same modulators again.
        for (const auto& extra : page.extras)
            extra->clearLinks();
    }
    page.repaint();
}

void openCornerViewersAsTheyOpen (TestWindow& window, juce::Component& c)
{
    openCornerViewers (window, c, false);
}

void openCornerViewersAndAddRows (TestWindow& window, juce::Component& c)
{
    openCornerViewers (window, c, true);
}
} // namespace

const GalleryPageRegistration knobPopups ({ "knob-popups", "A knob's parameter menu and link viewer where they open",
                                            PopupPlacementPage::width, PopupPlacementPage::height, 1.0f,
                                            [] { return std::make_unique<PopupPlacementPage>(); }, openKnobPopups });

const GalleryPageRegistration knobPopups127 ({ "knob-popups_x1.27", "A knob's popups at scale 1.27",
                                               PopupPlacementPage::width, PopupPlacementPage::height, 1.27f,
                                               [] { return std::make_unique<PopupPlacementPage>(); }, openKnobPopups });

const GalleryPageRegistration knobPopups2 ({ "knob-popups_x2", "A knob's popups at scale 2", PopupPlacementPage::width,
                                             PopupPlacementPage::height, 2.0f,
                                             [] { return std::make_unique<PopupPlacementPage>(); }, openKnobPopups });

const GalleryPageRegistration
    editorViewers ({ "editor-link-viewers", "The main editor's corner knobs' link viewers with the rack closed", 0, 0,
                     1.0f, [] { return std::make_unique<EditorViewersPage>(); }, openCornerViewersAsTheyOpen });

const GalleryPageRegistration editorViewers2 ({ "editor-link-viewers_x2", "The corner knobs' link viewers at scale 2",
                                                0, 0, 2.0f, [] { return std::make_unique<EditorViewersPage>(); },
                                                openCornerViewersAsTheyOpen, 3 });

const GalleryPageRegistration editorViewersGrown ({ "editor-link-viewers-grown",
                                                    "The corner knobs' link viewers with four rows added with \"+\"", 0,
                                                    0, 1.0f, [] { return std::make_unique<EditorViewersPage>(); },
                                                    openCornerViewersAndAddRows, 2 });

const GalleryPageRegistration editorViewersGrown2 ({ "editor-link-viewers-grown_x2",
                                                     "The corner knobs' grown link viewers at scale 2", 0, 0, 2.0f,
                                                     [] { return std::make_unique<EditorViewersPage>(); },
                                                     openCornerViewersAndAddRows, 3 });
