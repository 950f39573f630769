#include "BinaryData.h"
#include "tavri_common/binaries/Binaries.h"

// Fills the global getter before main runs. Kept to a few map inserts of
// pointers: this also runs in the web view's child process.
static const bool registered = []
{
    TR::Binaries::registerTable (BinaryData::namedResourceList,
                                 BinaryData::originalFilenames,
                                 BinaryData::namedResourceListSize,
                                 &BinaryData::getNamedResource);
    return true;
}();
