#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TR::GUI
{
/** Starts system drags of local files (copy only) from any thread. It is a
    component only to be a drag-and-drop container; it is never shown. */
class FileDragger : public juce::Component,
                    public juce::DragAndDropContainer
{
public:
    explicit FileDragger (juce::Component* sourceComponent);
    ~FileDragger() override;

    /** Starts a drag of the given full paths, in order, on the message thread:
        at once when called there, otherwise posted. A posted drag whose
        dragger has been destroyed in the meantime is dropped. */
    void start (const juce::StringArray& files) const;

private:
    juce::Component* const source;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDragger)
};
} // namespace TR::GUI
