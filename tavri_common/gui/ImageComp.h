#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace TR::GUI
{
/** Draws an embedded raster image stretched onto its bounds (no aspect ratio
    kept). Never takes mouse clicks. */
class ImageComp : public juce::Component
{
public:
    explicit ImageComp (const std::string& fileName);
    ~ImageComp() override;

    void paint (juce::Graphics&) override;

    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageComp)
};
} // namespace TR::GUI
