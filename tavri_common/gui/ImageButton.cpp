#include "tavri_common/gui/ImageButton.h"

namespace TR::GUI
{
ImageButton::ImageButton (const std::string& fileName, const std::function<void()>& onClickToUse)
    : image (fileName), onClick (onClickToUse)
{
    image.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (image);
}

ImageButton::~ImageButton() = default;

void ImageButton::mouseDown (const juce::MouseEvent&)
{
    // The click may delete this button (the home button rebuilds everything):
    // call a copy, and touch nothing of the button afterwards.
    if (auto handler = onClick)
        handler();
}

void ImageButton::resized()
{
    image.setBounds (getLocalBounds());
}
} // namespace TR::GUI
