#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "online/ServiceCall.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QM_ComboBox.h"

class InternalPlugin;
class UserInfoBox;

/*  The form in which the user names, tags and describes the current preset of a processor, saves it
    into a pack of the user Presets folder and shares it: "save" writes the metadata into the processor's
    "meta" tree, lets the processor write the file and uploads exactly that file off the message thread:
    while the upload runs the button says "Sharing…"; once the service took it the panel confirms with
    "Preset Saved", puts the service's ids into the index and hides; a refusal or no answer keeps the panel
    open with the reason under the button (the file stays saved). Names that
    are empty, only dots and spaces, or that would leave their folder are refused with a message; saving
    over an existing file asks first; a failed write keeps the old file and the meta as they were. Only
    a signed-in user can save: signed out, the button says so and "sign in" stands where the account box
    would be. The fields' words ("tags", "comments") are hints, never saved. The window that shows the
    panel owns it; it hides itself once the preset is saved and shared. Message thread.
*/
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        private juce::ValueTree::Listener
{
public:
    /** processor outlives the panel. */
    explicit PresetSavePanel (InternalPlugin& processor);
    ~PresetSavePanel() override;

    /** Split at commas outside double quotes (the quotes stay), trimmed, pieces of one character or
        none dropped, joined with "," ("a, bb,\"c, d\"" gives "bb,\"c, d\""). */
    static juce::String normaliseTags (const juce::String& text);

    /** Why the name and pack cannot be saved ("" when they can): name is the display name the save
        uses, pack the combo's text (checked only for a developer account, whose pack names a folder).
        Besides names of nothing and names leaving their folder, refuses what some file system the product
        ships for cannot hold: Windows' device names (with any extension), a trailing dot, and a name over
        maxNameBytes bytes. */
    static juce::String checkNames (const juce::String& name, const juce::String& pack, bool developer);

    /** The longest preset name in bytes (UTF-8): file names hold 255 bytes, and the file is written as a
        temporary sibling first, whose name adds "_temp", up to 8 hex digits and ".fx" (16 bytes). */
    static constexpr int maxNameBytes = 255 - 16;

    /** What the panel says about the name the save will use when it differs from the typed one (case,
        spaces, characters): "saved as" and that name; empty when they are the same. */
    juce::String getSavedNameNote() const;

    /** What "save" does: refuses the placeholder and bad names with a message, does nothing while the
        processor is busy or nobody is signed in, asks before replacing an existing file, and otherwise
        writes and shares the preset. True when the preset was written. */
    bool save();

    /** True while the saved preset is on its way to the service (the button says sharingText()). */
    bool isSharing() const noexcept;
    /** The panel's lasting status line, in the warning colour: why the last save was refused (also raised as a
        toast), or why its share failed; empty otherwise. A new try clears it. */
    juce::String getShareStatus() const { return shareStatus; }
    bool isShareStatusError() const noexcept { return shareStatus.isNotEmpty(); }
    static juce::String sharingText();
    /** Where the share status is drawn: between the button and the account box. */
    juce::Rectangle<int> getShareStatusBounds() const;

    /** The question open before an existing preset is replaced, or null. */
    juce::AlertWindow* getOverwriteQuestion() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }
    void textEditorTextChanged (juce::TextEditor&) override { repaint(); }

    /** The name editor's text while nobody named the preset. */
    static constexpr const char* placeholderName = "name";
    static constexpr const char* unnamedMessage = "You must name the preset";

    QM_ComboBox packCombo { "pack" };
    juce::TextEditor nameEditor { "name" };
    juce::TextEditor tagsEditor { "tags" };
    juce::TextEditor commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };
    /** Shown instead of the account box while nobody is signed in: opens the account window. */
    juce::TextButton signInButton { "sign in" };

    static constexpr const char* signInNote = "Sign in to save and share your presets";

    UserInfoBox& getUserBox() const noexcept { return *userBox; }

private:
    /** Writes the form into the meta, writes the file and uploads it; the meta is put back when
        the write fails. */
    bool writeAndShare (const juce::String& name);
    /** Uploads the written file on the call's thread; hides the panel when the service took it, else
        says why. */
    void share (const juce::ValueTree& preset, const juce::File& written);
    void showShareStatus (const juce::String& text);
    /** Says why a save is refused, in a toast and on the status line; returns false. */
    bool refuse (const juce::String& why);
    void askToOverwrite (const juce::File& target, const juce::String& name);
    /** The button, the account box and "sign in" follow the account. */
    void updateSaveButton();
    /** Opens the account window, through the editor's when the processor has one. */
    void openAccountWindow();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { updateSaveButton(); }

    juce::ValueTree meta;
    InternalPlugin* processor;
    juce::String shareStatus;
    ServiceCall sharing;
    juce::ValueTree accountTree;
    std::unique_ptr<UserInfoBox> userBox;
    juce::Component::SafePointer<juce::AlertWindow> overwriteQuestion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
