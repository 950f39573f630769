#include "tavri_common/gui/FileDragger.h"

#include "tavri_common/threads/Threads.h"

#include <iostream>

namespace TR::GUI
{
FileDragger::FileDragger (juce::Component* sourceComponent) : source (sourceComponent) {}

FileDragger::~FileDragger() = default;

void FileDragger::start (const juce::StringArray& files) const
{
    // The weak pointer lets a drag that is still queued when the main
    // component is rebuilt see that its dragger is gone.
    juce::Component::SafePointer<FileDragger> self (const_cast<FileDragger*> (this));

    Threads::callOnMessageThread ([self, files]
    {
        if (self == nullptr)
            return;

        if (! juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, self->source, nullptr))
            std::cout << "drag: the system did not start a drag of " << files.size() << " file(s)" << std::endl;
    });
}
} // namespace TR::GUI
