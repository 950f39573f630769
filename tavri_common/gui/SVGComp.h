#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace TR::GUI
{
/** Draws an embedded SVG document stretched onto its bounds. Draws nothing
    when the resource is missing or is not an SVG document. */
class SVGComp : public juce::Component
{
public:
    explicit SVGComp (const std::string& fileName);
    ~SVGComp() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AffineTransform transform;
    std::unique_ptr<juce::Drawable> drawable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SVGComp)
};
} // namespace TR::GUI
