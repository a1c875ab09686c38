#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofstring.h"
#include "platform/file_names.h"

class DcmElement;
class DcmFileFormat;
class DcmItem;
class DcmTagKey;

namespace document {

// The headers of DICOM files read lately, kept while each file stays the one read: a page step
// takes its page's tables, and the data overlay of every repaint its texts, from here instead of
// parsing the file again. A header is kept with the identity its file had before the read, and
// only once that identity is settled; a file replaced, written in place or changed in its
// permissions is read again. Pixel data is never kept.
//
// A kept header is read through DCMTK's searches, which move the data set's list positions: it
// belongs to the thread that shows the images.
std::shared_ptr<DcmFileFormat> KeptDicomHeader(const std::string& path);

// Keeps a header read after `identity` was taken, where the identity allows.
void KeepDicomHeader(const std::string& path, const platform::FileIdentity& identity,
                     std::shared_ptr<DcmFileFormat> header);

// The header of a file read now through the program's DICOM loader, its pixel data dropped, and
// kept where its file's identity allows; nullptr when the file cannot be read as DICOM.
std::shared_ptr<DcmFileFormat> ReadAndKeepDicomHeader(const std::string& path);

// A copy of a loaded file's meta header and data set without the pixel data, for keeping a
// file that was read whole.
std::unique_ptr<DcmFileFormat> HeaderWithoutPixels(DcmFileFormat& file);

void ForgetDicomHeaders();

// Forgets the headers of every file but those named (the files the open documents show): a
// header is kept while a document shows its file, not after the last of them closed.
void KeepDicomHeadersOnlyOf(const std::vector<std::string>& shownFiles);

// How many headers are kept.
std::size_t KeptDicomHeaderCount();

// The top-level elements of a header at a fixed set of tags, found in one walk over its list:
// what a search per tag (DCMTK's findAndGet…) would find, without a walk from the start for each.
// The tags ascend; the set lives as long as this.
class HeaderElements {
public:
    HeaderElements(DcmItem* header, std::span<const DcmTagKey> tags);
    // The element of a tag of the set; null when the header has none.
    DcmElement* At(const DcmTagKey& tag) const;
    // Its first value as text, as findAndGetOFString gives it; false (the text emptied) without.
    bool FirstText(const DcmTagKey& tag, OFString* value) const;
    // The character set the header declares for its texts (see dicom_text_read.h).
    const std::string& CharacterSet() const { return characterSet_; }

private:
    std::span<const DcmTagKey> tags_;
    std::vector<DcmElement*> found_;
    std::string characterSet_;
};

}  // namespace document
