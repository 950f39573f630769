#pragma once

#include "tavri_common/gui/DynamicImage.h"

#include <functional>
#include <string>

namespace TR::GUI
{
/** A button that is exactly its embedded image; fires on the mouse press.
    No hover, pressed or disabled look, no keyboard focus. */
class ImageButton : public juce::Component
{
public:
    ImageButton (const std::string& fileName, const std::function<void()>& onClick);
    ~ImageButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

private:
    DynamicImage image;
    std::function<void()> onClick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageButton)
};
} // namespace TR::GUI
