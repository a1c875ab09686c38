#pragma once
// The framework document of one image window: the embedded image record, the results of the
// last DICOM information read, and the bookkeeping that keeps the table of open documents in
// step with the documents that exist.
// Declared here so that every floor reaches a document's record; its members (construction,
// opening, closing) are opening/'s, so only a program that links opening/ creates one.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text_utils.h"
#include "document/image_record.h"
#include "platform/codepage.h"
#include "platform/document.h"

class CKolvan32Doc : public platform::CDocument {
public:
    // Initialises the record and clears the image-stored and second acquisition flags.
    CKolvan32Doc();
    // Releases the record, leaves the table of open documents, cleans up a series' work folder
    // and closes the documents linked to this one.
    ~CKolvan32Doc() override { ReleaseDocument(); }

    // The overrides are inline so that the class has no key function: its type information is
    // then emitted wherever it is used (the sanitizer's type checks use it on every floor), and
    // its table of virtuals only where a document is created or destroyed, in opening/.
    bool IsModified() override { return CDocument::IsModified(); }
    void SetModifiedFlag(bool modified = true) override { CDocument::SetModifiedFlag(modified); }
    bool OnOpenDocument(const char* path) override { return OpenDocument(path) == OpenResult::kOpened; }
    // A document without a file: by OpenMode the clipboard image, a page of a multi-page file
    // or a deviation image.
    bool OnNewDocument() override { return NewDocument(); }
    // The checks of the operating mode (the user may keep the document open), the follow-up
    // commands, the partner's notice, then the framework's closing.
    void OnCloseDocument() override { CloseDocument(); }
    // "Save as..." (57604).
    void OnFileSaveAs();

    // The title is UTF-8, as every document's: the record's title line (UTF-8, kept as much as
    // fits without a letter cut in two) behind the selection mark (1252).
    void SetTitleLine(std::string_view utf8) {
        kv::CopyUtf8Text(record.titleLine, utf8);
        ShowTitleLine();
    }
    // The title again from the mark and the line, after either changed.
    void ShowTitleLine() { SetTitle(platform::Cp1252ToUtf8(record.selectionMark) + record.titleLine); }

    const platform::MessageMap* GetMessageMap() const override { return &Map(); }
    static const platform::MessageMap& Map();

    // What an opening came to: a document to show; handled without one (the file went to the
    // acquisition, the partner program or the image list); or failed, after its message. Only
    // an opened document stays; the framework destroys the others.
    enum class OpenResult { kOpened, kHandled, kFailed };
    // Reads the file into the record by the application-wide open mode.
    [[nodiscard]] OpenResult OpenDocument(const char* path);

private:
    bool NewDocument();
    void CloseDocument();
    void ReleaseDocument();
    // The resets and checks before a file is read; false after the refusal's message.
    bool PrepareOpening(const char* path);
    // kOpenModeByFileKind: the file by its kind. *shownRendered as for CommonTail.
    OpenResult OpenByFileKind(const char* path, bool* shownRendered);
    // kOpenModeDetectorImport to kOpenModeUnprocessedRaw: the raw-image loaders of the acquisition.
    OpenResult OpenRawImage(const char* path, int mode);
    // What the loaders by file kind came to when the imaging layer has not loaded the file.
    // Refused and handled leave the failure exit done.
    enum class KindLoad { kRefused, kHandled, kLoaded, kLoadedNoReplay };
    // inflated: a compressed file's data when the opening has inflated it already.
    KindLoad LoadByKind(const char* path, int kind, const std::vector<unsigned char>* inflated = nullptr);
    // What every loaded opening ends with; the opening's result. shownRendered: the reader
    // rendered the shown image from the raw buffer, so it is rendered again only when the
    // opening changes what it shows.
    OpenResult CommonTail(const char* path, bool shownRendered = false);
    // The page the batch creation asked for, into the shown image; false after its message.
    bool LoadRequestedPage();

public:
    ImageRecord record;
    std::int32_t suffixListReady = 0;  // the record's suffix list was initialised
    std::uint32_t localiserFlag = 0;   // of the DICOM file read last
    double geometryValues[kSliceGeometryValues] = {};
    std::uint16_t firstOrderingNumber = 0;  // series number of the DICOM file read last
    std::int16_t secondOrderingNumber = 0;  // instance number of the DICOM file read last
    // The view has still to lay its frame out for the record's zoom; the fit clears it.
    std::int32_t frameLayoutPending = 0;
};

namespace document {

// Set by the acquisition once the current exposure is stored; cleared by every new document
// and at the end of every close.
extern int ImageStoredFlag;
// A second acquisition flag, cleared by every new and every destroyed document.
extern int SecondAcquisitionFlag;
// When set, closing a localiser document also closes the series document linked to it.
extern int CloseLinkedFlag;
// Set while "Load image series as single images" creates documents.
extern int BatchCreation;
// While set, a close does none of its per-mode closing work (questions, deletions, follow-ups).
extern int SkipClosingWork;
// The two source documents chosen for the next deviation image; a document leaving clears its
// own.
extern CKolvan32Doc* DeviationSourceFirst;
extern CKolvan32Doc* DeviationSourceSecond;
// The tomography state the commands 10032 and 32848 set.
extern int TomographyStateFlag;

}  // namespace document
