/*
 * Shows one embedded image, choosing an SVG or raster component by the file name's ending and
 * sizing it to fill this component.
 */
#include "tavri_common/gui/DynamicImage.h"

#include "tavri_common/gui/ImageComp.h"
#include "tavri_common/gui/SVGComp.h"

namespace TR::GUI
{
DynamicImage::DynamicImage (const std::string& fileName)
{
    if (juce::String (fileName).endsWith ("svg"))
        content.set (new SVGComp (fileName));
    else
        content.set (new ImageComp (fileName));

    addAndMakeVisible (content);
}

DynamicImage::~DynamicImage() = default;

void DynamicImage::resized()
{
    content.setBounds (getLocalBounds());
}
} // namespace TR::GUI
