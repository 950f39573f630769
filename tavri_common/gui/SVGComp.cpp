/*
 * Looks up an embedded SVG resource by file name and parses it into a drawable once, at
 * construction. Each resize recomputes the transform that stretches the drawable's content area
 * onto the bounds. Paint then draws the drawable with that transform.
 */
#include "tavri_common/gui/SVGComp.h"

#include "tavri_common/binaries/Binaries.h"

namespace TR::GUI
{
SVGComp::SVGComp (const std::string& fileName)
{
    const auto& raw = Binaries::getGlobalGetter().entries[fileName];
    const auto text = juce::String::fromUTF8 (raw.data, raw.size);

    if (auto element = juce::XmlDocument (text).getDocumentElement())
        drawable = juce::Drawable::createFromSVG (*element);
}

SVGComp::~SVGComp() = default;

void SVGComp::resized()
{
    // Starting from identity covers a drawable that is not a composite, or one with an empty
    // content area: it is drawn unscaled rather than with the previous size's fit.
    transform = {};

    if (auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get()))
    {
        const auto area = composite->getContentArea();
        if (area.getWidth() > 0 && area.getHeight() > 0)
            transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                            .getTransformToFit (area, getLocalBounds().toFloat());
    }
}

void SVGComp::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->draw (g, 1.0f, transform);
}
} // namespace TR::GUI
