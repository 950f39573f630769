#pragma once

#include "tavri_common/gui/OptionalComp.h"

#include <string>

namespace TR::GUI
{
/** An embedded image of either kind: an SVGComp when the file name ends in
    "svg" (case-sensitive), otherwise an ImageComp. */
class DynamicImage : public juce::Component
{
public:
    explicit DynamicImage (const std::string& fileName);
    ~DynamicImage() override;

    void resized() override;

    juce::Component* getContent() const noexcept { return content.getChild(); }

private:
    OptionalComp content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicImage)
};
} // namespace TR::GUI
