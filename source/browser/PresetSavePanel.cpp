/*
 * Turns the form's fields into a preset's metadata, has the processor write the file, then uploads
 * that file on another thread. A click runs save(), which checks the text and either goes straight
 * to writeAndShare() or opens a question whose answer calls it later; writeAndShare() ends by
 * giving share() a copy of the metadata. The meta tree is shared with the processor, so edits
 * reach it directly and a failed write has to restore them. The button's state follows both the
 * account tree and the running upload, through updateSaveButton().
 */
#include "browser/PresetSavePanel.h"

#include "account/UserInfoBox.h"
#include "core/shared/ContentLimits.h"
#include "core/shared/DisplayMessage.h"
#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "ui/AP_Editor.h"
#include "ui/GlyphFallback.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr const char* userPack = "User";

/** A name only of dots and white space names nothing. */
bool namesNothing (const juce::String& name)
{
    // Dots go first and the trim second: ". ." becomes a single space and then nothing, while
    // "v1." keeps "v1" and is left to the later tests.
    return name.removeCharacters (".").trim().isEmpty();
}

/** True when a name would change on its way into a path: separators, "..", control characters. */
bool leavesItsFolder (const juce::String& name)
{
    // The cleaned name serves only as a test here: any difference from the trimmed text makes
    // checkNames() refuse the name instead of storing an altered one.
    return PresetFiles::cleanName (name) != name.trim();
}

/** Windows' device names, which no file may take whatever its extension ("con", "Nul.txt", "COM1.a.b"). */
bool isDeviceName (const juce::String& name)
{
    // "Nul.txt" gives the stem "NUL". The trim also catches "con .txt", whose stem would otherwise
    // keep its last space and match nothing.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    for (const auto* device : { "CON", "PRN", "AUX", "NUL" })
        if (stem == device)
            return true;

    // The length of 4 lets "COMET" and "COM10" through, while "lpt1.fx" gives "LPT1" and matches.
    // The digit may be 0 as well.
    return (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem.length() == 4
           && juce::CharacterFunctions::isDigit (stem[3]);
}

void setHint (juce::TextEditor& editor, const juce::String& hint)
{
    editor.setTextToShowWhenEmpty (hint, editor.findColour (juce::TextEditor::textColourId).withMultipliedAlpha (0.4f));
}
} // namespace

PresetSavePanel::PresetSavePanel (InternalPlugin& processorToSave)
    : meta (processorToSave.getMeta()), processor (&processorToSave)
{
    if (! meta.hasProperty ("userId"))
        processor->requestPresetFromServer (false);

    // An empty "preset_name" counts as missing, and "name" is tried next. The placeholder stands
    // in only when "name" is absent; an empty "name" leaves the field empty, and save() refuses
    // both.
    auto name = meta["preset_name"].toString();
    if (name.isEmpty())
        name = meta.getProperty ("name", placeholderName).toString();
    // A name with an emoji shows it, not the embedded font's box.
    nameEditor.setFont (GlyphFallback::withFallbacks (nameEditor.getFont()));
    // The font has to be set before the text, because juce::TextEditor applies setFont only to
    // text added afterwards.
    nameEditor.setText (name, true);
    nameEditor.addListener (this);
    addAndMakeVisible (nameEditor);

    const auto packs = processor->getLibraryPresets();
    // Item ids start at 1, since juce::ComboBox keeps 0 for "nothing selected". Counting the items
    // already added avoids gaps when an empty pack name is skipped.
    for (const auto& pack : packs)
        if (pack.isNotEmpty())
            packCombo.addItem (pack, packCombo.getNumItems() + 1);
    // This entry must stay the last one: accounts without developer rights get the last index
    // selected below.
    packCombo.addItem (userPack, packCombo.getNumItems() + 1);

    if (sharedData->isDeveloperAccount())
    {
        packCombo.setEditableText (true);
        const auto current = meta.getProperty ("pack", userPack).toString();
        // There is no early exit, so with equal names the last match is selected. A pack that is
        // not in the list selects nothing here.
        for (int i = 0; i < packCombo.getNumItems(); ++i)
            if (packCombo.getItemText (i) == current)
                packCombo.setSelectedItemIndex (i, juce::sendNotificationAsync);
    }
    else
    {
        packCombo.setEditableText (false);
        packCombo.setEnabled (false);
        packCombo.setSelectedItemIndex (packCombo.getNumItems() - 1, juce::sendNotificationAsync);
    }
    addAndMakeVisible (packCombo);

    // The words in empty fields are hints: a preset saved without tags or comments has none.
    tagsEditor.setText (meta["tags"].toString(), false);
    setHint (tagsEditor, "tags");
    addAndMakeVisible (tagsEditor);
    commentsEditor.setMultiLine (true, true);
    commentsEditor.setReturnKeyStartsNewLine (true);
    commentsEditor.setText (meta["comments"].toString(), false);
    setHint (commentsEditor, "comments");
    addAndMakeVisible (commentsEditor);

    saveButton.addListener (this);
    addAndMakeVisible (saveButton);
    sharing.onStateChange = [this] { updateSaveButton(); };
    signInButton.addListener (this);
    signInButton.setTooltip ("Open the account window to sign in");
    addChildComponent (signInButton);

    // The tree is kept as a member because a juce::ValueTree listener belongs to the tree object
    // it was added to; on a temporary it would vanish at the end of the statement.
    accountTree = sharedData->getUserData();
    accountTree.addListener (this);
    userBox = std::make_unique<UserInfoBox> (-1);
    userBox->setUserInfo (accountTree);
    addAndMakeVisible (*userBox);

    // The fields first: the user box (always on top) would otherwise take the focus, and typing would
    // rename the account.
    int order = 0;
    // The numbers run from 1 to 5, as JUCE reads an order of 0 as "none set".
    for (auto* field :
         std::initializer_list<juce::Component*> { &nameEditor, &packCombo, &tagsEditor, &commentsEditor, &saveButton })
        field->setExplicitFocusOrder (++order);

    // setSize calls resized() at once, and that dereferences userBox, so the box must have been
    // created by now.
    setSize (300, 420);
    updateSaveButton();
    setVisible (true);
}

PresetSavePanel::~PresetSavePanel()
{
    // The question belongs to the modal manager; its answer finds the panel gone.
    if (overwriteQuestion != nullptr)
        overwriteQuestion->exitModalState (0);

    accountTree.removeListener (this);
    saveButton.removeListener (this);
    signInButton.removeListener (this);
    nameEditor.removeListener (this);
    userBox.reset();
}

//==============================================================================
juce::String PresetSavePanel::normaliseTags (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ",", "\"");

    juce::StringArray kept;
    // The length is taken after the trim, so " x " is dropped just like an empty piece. Duplicates
    // stay: "lo fi,, x ,lo fi" gives "lo fi,lo fi".
    for (const auto& piece : pieces)
        if (const auto tag = piece.trim(); tag.length() > 1)
            kept.add (tag);

    return kept.joinIntoString (",");
}

juce::String PresetSavePanel::checkNames (const juce::String& name, const juce::String& pack, bool developer)
{
    // The first reason found is the one returned, so "..." is reported as unnamed and not as
    // ending with a dot.
    if (namesNothing (name))
        return unnamedMessage;
    // Trimming first means "demo. " is refused like "demo.".
    if (name.trimEnd().endsWithChar ('.'))
        return "A preset name cannot end with a dot: Windows drops it from file names";
    if (isDeviceName (name))
        return name.upToFirstOccurrenceOf (".", false, false).trimEnd().quoted()
               + " names a device on Windows, so no preset file can have it: choose another name";
    // Bytes count here, not characters: 239 plain letters fit, while 100 characters of three bytes
    // each make 300 and are refused.
    if (const auto bytes = (int) name.getNumBytesAsUTF8(); bytes > maxNameBytes)
        return "The preset name is too long: " + juce::String (bytes) + " bytes where " + juce::String (maxNameBytes)
               + " fit (an accent or emoji takes several)";
    if (leavesItsFolder (name))
        return "A preset name cannot contain slashes or control characters";
    // Without a developer account the constructor locks the combo on "User", so the pack tests are
    // skipped.
    if (developer && namesNothing (pack))
        return "You must choose a pack";
    if (developer && leavesItsFolder (pack))
        return "A pack name cannot contain slashes or control characters";
    if (developer && ! ContentLimits::fitsNameLimit (pack))
        return ContentLimits::nameTooLongMessage ("The pack name");
    return {};
}

//==============================================================================
bool PresetSavePanel::save()
{
    // A new try clears what the last one said; a refusal stays on the panel after its toast has gone.
    if (! isSharing())
        showShareStatus ({});

    // Tested ahead of the silent cases below, so the placeholder gets its message even when nobody
    // is signed in or the processor is busy.
    if (nameEditor.getText() == placeholderName)
        return refuse (unnamedMessage);

    // These cases return without a message. An open question or a running upload belongs to an
    // earlier save, and a second one must not start on top of it.
    if (processor->isBusy() || ! sharedData->isLoggedIn() || overwriteQuestion != nullptr || isSharing())
        return false;

    // From here on the converted name is used, never the raw text, so the name that is checked is
    // also the one looked up, written and announced by getSavedNameNote().
    const auto name = makeDisplayName (nameEditor.getText());
    const auto pack = packCombo.getText();

    if (const auto refusal = checkNames (name, pack, sharedData->isDeveloperAccount()); refusal.isNotEmpty())
        return refuse (refusal);

    // Tags are measured in the normalised form that gets stored. Like the name checks, this comes
    // before the overwrite question, so nobody is asked to confirm a save that would then be
    // refused.
    for (const auto& tag : juce::StringArray::fromTokens (normaliseTags (tagsEditor.getText()), ",", {}))
        if (! ContentLimits::fitsNameLimit (tag))
            return refuse (ContentLimits::nameTooLongMessage ("A tag"));

    if (const auto target = processor->getPresetSaveTarget (name, pack); target.exists())
    {
        // False means only that nothing has been written yet. If the user agrees, the dialog's
        // callback calls writeAndShare() itself, and the caller of save() does not learn the
        // result.
        askToOverwrite (target, name);
        return false;
    }

    return writeAndShare (name);
}

bool PresetSavePanel::refuse (const juce::String& why)
{
    showDisplayMessage (why);
    showShareStatus (why);
    return false;
}

void PresetSavePanel::askToOverwrite (const juce::File& target, const juce::String& name)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Save Preset")
                             .withMessage ("A preset named " + name.quoted() + " already exists in the pack "
                                           + target.getParentDirectory().getFileName().quoted() + ". Replace it?")
                             .withButton ("replace")
                             .withButton ("cancel")
                             .withAssociatedComponent (this);

    // The call returns at once and the dialog can outlive the panel, hence the safe pointer and
    // the copied name. Result 1 stands for the first button added, "replace".
    juce::AlertWindow::showAsync (options,
                                  [safe = juce::Component::SafePointer<PresetSavePanel> (this), name] (int result)
                                  {
                                      if (safe == nullptr)
                                          return;
                                      // Cleared before anything else, because save() does nothing
                                      // while this is set and the dialog may not be deleted yet
                                      // when its callback runs.
                                      safe->overwriteQuestion = nullptr;
                                      // The processor may have started a load meanwhile.
                                      if (result == 1 && ! safe->processor->isBusy())
                                          safe->writeAndShare (name);
                                  });

    // showAsync gives no handle to its window, so the dialog is picked up as the component that
    // has just become modal. If that is something other than an AlertWindow, the cast gives null.
    overwriteQuestion = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

bool PresetSavePanel::isSharing() const noexcept
{
    return sharing.isRunning();
}

juce::String PresetSavePanel::sharingText()
{
    // The three escaped bytes are the UTF-8 form of the ellipsis, so the text does not depend on
    // the source file's encoding.
    return juce::CharPointer_UTF8 ("Sharing\xe2\x80\xa6");
}

juce::AlertWindow* PresetSavePanel::getOverwriteQuestion() const
{
    return overwriteQuestion.getComponent();
}

bool PresetSavePanel::writeAndShare (const juce::String& name)
{
    // A reload while the panel was open gives the processor a new meta tree: the save goes into that one.
    meta = processor->getMeta();
    // This must be a deep copy: a plain ValueTree assignment shares its data and would change
    // along with the edits below.
    const auto previous = meta.createCopy();

    // Under a new name the ids of the preset it came from must not travel with the tree that is
    // saved and uploaded. Under the same name they stay.
    if (name != meta["name"].toString())
        for (const auto* key : { "id", "AssetId", "userId", "pack_id" })
            meta.removeProperty (key, nullptr);

    // The null argument means that no undo manager records these changes; the copy taken above is
    // the only way back.
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("preset_name", name, nullptr);
    meta.setProperty ("tags", normaliseTags (tagsEditor.getText()), nullptr);
    meta.setProperty ("group", juce::String(), nullptr);
    meta.setProperty ("comments", commentsEditor.getText(), nullptr);
    meta.setProperty ("pack", packCombo.getText(), nullptr);
    meta.setProperty ("product_name", processor->getName(), nullptr);
    meta.setProperty ("product_version", juce::String (processor->getVersionNumber(), 2), nullptr);

    processor->onPresetExport (sharedData->isDeveloperAccount());
    processor->applyPresetMetadata (meta, true);

    juce::File written;
    // The processor chooses the path and reports it in written, which both the index and the
    // upload then use.
    if (! processor->savePresetFile (&written))
    {
        // Copied into the tree and not assigned to it: an assignment would only point this member
        // at the copy and leave the processor's tree with the failed edits. Removed ids come back
        // too.
        meta.copyPropertiesAndChildrenFrom (previous, nullptr);
        showDisplayMessage ("Could not save the preset " + name.quoted());
        return false;
    }

    // The index gets the file before the search restarts, so that the new run can find it.
    processor->addPresetFile (written);
    processor->restartPresetSearch();
    // Exactly the file just written: a preset of that name in another pack is never sent.
    share (meta.createCopy(), written);
    // True speaks for the file alone. The upload is still under way, and its outcome shows up
    // later in the panel.
    return true;
}

void PresetSavePanel::share (const juce::ValueTree& preset, const juce::File& written)
{
    showShareStatus ({});
    // A client of its own: the request may outlive the panel and the processor (it is only cancelled).
    sharing.start (
        [this, preset, written]() -> ServiceCall::ReplyStep
        {
            // This part runs on the call's thread, so it uses only the captured copies and touches
            // no component. Whatever concerns the panel waits for the returned step.
            API_Adaptor sender;
            const auto reply = sender.uploadPreset (preset, written, true);
            // With no children getChild gives an invalid tree, which has no "id" and so counts as
            // not taken. An empty reply would fail that test as well, so it is tested first to get
            // its own reason.
            const auto taken = reply.tree.getChild (0).createCopy();
            juce::String why;
            if (reply.text.trim().isEmpty())
                why = "the service did not answer";
            else if (reply.tree.hasProperty ("error_message"))
                why = reply.tree["error_message"].toString();
            else if (! taken.hasProperty ("id"))
                why = "the service did not take it";

            // Runs only while the call, and so this panel and its processor, exist.
            return [this, why, taken]
            {
                if (why.isNotEmpty())
                {
                    // Only the upload failed: the file stays written and indexed, and the panel
                    // stays open for another try.
                    showShareStatus ("Saved on this computer, not shared: " + why);
                    return;
                }
                // The service's ids go into the index, as for any preset it sends.
                processor->applyPresetMetadata (taken, true);
                showDisplayMessage ("Preset Saved");
                setVisible (false);
            };
        });
}

// At 300 x 420 the button ends at 259 and the account box starts at 316, which gives y 261 and a
// height of 38, so the text ends at 299, just above the label at 300. A panel too short for this
// gets a height of 0, not a negative one.
juce::Rectangle<int> PresetSavePanel::getShareStatusBounds() const
{
    // Above the "Preset by" label of the account box.
    return { saveButton.getX(), saveButton.getBottom() + 2, saveButton.getWidth(),
             juce::jmax (0, userBox->getY() - 17 - saveButton.getBottom() - 2) };
}

void PresetSavePanel::showShareStatus (const juce::String& text)
{
    shareStatus = text;
    repaint();
}

//==============================================================================
juce::String PresetSavePanel::getSavedNameNote() const
{
    const auto typed = nameEditor.getText();

    // save() refuses these texts, so there is no saved name to announce.
    if (typed == placeholderName || namesNothing (typed))
        return {};

    // The conversion is the one save() uses, so the note matches the name that gets written.
    // paint() asks for it afresh, and the text listener repaints after each change.
    const auto saved = makeDisplayName (typed);
    return saved == typed ? juce::String() : "saved as " + saved.quoted();
}

void PresetSavePanel::updateSaveButton()
{
    const bool signedIn = sharedData->isLoggedIn();
    saveButton.setEnabled (signedIn && ! isSharing());
    // Being signed out takes precedence: if the account goes while an upload runs, the button asks
    // for a sign-in instead of showing the sharing text.
    saveButton.setButtonText (! signedIn ? "sign in to save" : isSharing() ? sharingText() : juce::String ("save"));
    saveButton.setTooltip (signedIn ? juce::String() : juce::String ("Saving a preset needs a signed-in account"));

    // Signed out the account box has nothing to edit (its picture and texts would only look pressable).
    userBox->setVisible (signedIn);
    signInButton.setVisible (! signedIn);
    repaint();
}

void PresetSavePanel::openAccountWindow()
{
    if (processor != nullptr)
        AP_Layout::openAccountWindow (*processor);
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    ColorShiftingComponent::paint (g);

    g.setFont (makeFont (12.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.4f));

    // Puts a 15 pixel high caption above a field: the title field at y 30 with offset 17 gets the
    // band from 13 to 28.
    const auto label = [&g] (const juce::String& text, const juce::Component& field, int offset)
    {
        const auto box = juce::Rectangle<int> (field.getX() + 10, field.getY() - offset,
                                               juce::jmax (0, field.getWidth() - 20), 15);
        g.drawText (text, box, juce::Justification::centredLeft, true);
    };
    label ("Title ", nameEditor, 17);
    label ("Pack", packCombo, 15);
    label ("Tags", tagsEditor, 15);
    label ("Comments ", commentsEditor, 15);

    if (userBox->isVisible())
        label ("Preset by ", *userBox, 16);

    if (const auto note = getSavedNameNote(); note.isNotEmpty())
    {
        // The note shares the row of the "Title" caption. In a 300 pixel wide panel it spans x 70
        // to 280 and is right-aligned, so the caption stays readable.
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
        g.drawFittedText (note, nameEditor.getX() + 60, nameEditor.getY() - 17, nameEditor.getWidth() - 70, 15,
                          juce::Justification::centredRight, 1);
    }

    if (shareStatus.isNotEmpty())
    {
        g.setFont (makeFont (12.5f));
        g.setColour (juce::Colour (0xffff7a6e));
        g.drawFittedText (shareStatus, getShareStatusBounds(), juce::Justification::centred, 2);
    }

    if (signInButton.isVisible())
    {
        g.setFont (makeFont (13.0f));
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.8f));
        g.drawFittedText (signInNote, signInButton.getX(), signInButton.getY() - 40, signInButton.getWidth(), 34,
                          juce::Justification::centred, 2);
    }
}

void PresetSavePanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    nameEditor.setBounds (10, 30, w - 20, 20);
    packCombo.setBounds (10, 75, w - 20, 20);
    tagsEditor.setBounds (10, 120, w - 20, 20);
    commentsEditor.setBounds (10, 165, w - 20, 60);
    saveButton.setBounds (10, commentsEditor.getBottom() + 4, w - 20, 30);
    // The account box hangs from the bottom edge and the fields from the top, so extra height goes
    // between them, to the status line.
    userBox->setBounds (10, h - 104, w - 20, 100);
    // The box keeps its bounds while hidden, so the button can be placed by them. At a height of
    // 420 centring gives y 351, and the shift of 15 makes it 366, leaving room for the note drawn
    // from 326 to 360.
    signInButton.setBounds (userBox->getBounds().withSizeKeepingCentre (120, 30).translated (0, 15));
    updateSaveButton();
}

void PresetSavePanel::buttonClicked (juce::Button* button)
{
    // The result can be dropped, as save() itself displays refusals and failed writes.
    if (button == &saveButton)
        save();
    else if (button == &signInButton)
        openAccountWindow();
}
