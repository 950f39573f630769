#include "tavri_common/gui/ImageComp.h"

#include "tavri_common/binaries/Binaries.h"

namespace TR::GUI
{
ImageComp::ImageComp (const std::string& fileName)
{
    setInterceptsMouseClicks (false, false);

    // The cache is keyed by the data pointer, so every component showing the
    // same resource shares one decoded image.
    const auto& raw = Binaries::getGlobalGetter().entries[fileName];
    if (raw.data != nullptr && raw.size >= 5)
        image = juce::ImageCache::getFromMemory (raw.data, raw.size);
}

ImageComp::~ImageComp() = default;

void ImageComp::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (image.getBounds().toFloat(), getLocalBounds().toFloat());
    g.drawImageTransformed (image, transform);
}
} // namespace TR::GUI
