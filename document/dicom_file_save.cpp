/*
 * Saves a DICOM object by letting DCMTK encode into a WholeFileWriter. WriterStream passes the
 * encoded bytes to WriterConsumer, which writes them on and keeps the first failure. SaveDicomFile
 * commits only when neither DCMTK nor the consumer reports an error.
 */
#include "document/dicom_file_save.h"

#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcwcache.h>

namespace document {
OFCondition DicomWriteError();
namespace {

// DCMTK's stream writes into the writer; a failed write stops the stream with an error
// instead of being counted as written.
class WriterConsumer : public DcmConsumer {
public:
    explicit WriterConsumer(platform::WholeFileWriter* writer) : writer_(writer) {}
    OFBool good() const override { return status_.good(); }
    OFCondition status() const override { return status_; }
    OFBool isFlushed() const override { return OFTrue; }
    // 1 GiB is offered before every write, so it does not limit the file size; after a failure 0
    // tells DCMTK that nothing more is taken.
    offile_off_t avail() const override { return status_.good() ? OFstatic_cast(offile_off_t, 1) << 30 : 0; }
    offile_off_t write(const void* buf, offile_off_t buflen) override {
        if (status_.bad() || !buf || buflen <= 0) return 0;
        if (!writer_->Write(buf, static_cast<std::size_t>(buflen))) {
            // The status is not reset, so later writes return 0 at once and no bytes land behind a
            // gap.
            status_ = DicomWriteError();
            return 0;
        }
        return buflen;
    }
    void flush() override {}

private:
    platform::WholeFileWriter* writer_;
    OFCondition status_ = EC_Normal;
};

class WriterStream : public DcmOutputStream {
public:
    explicit WriterStream(WriterConsumer* consumer) : DcmOutputStream(consumer) {}
};

}  // namespace

OFCondition DicomWriteError() {
    return makeOFCondition(OFM_dcmdata, 1900, OF_error, "the file could not be written whole");
}

OFCondition SaveDicomFile(DcmFileFormat& file, std::string_view path, E_TransferSyntax syntax,
                          E_EncodingType encoding, E_GrpLenEncoding groupLength, E_PaddingEncoding padding,
                          platform::WholeFileOptions options, E_FileWriteMode mode) {
    platform::WholeFileWriter writer;
    if (!writer.Open(path, options)) return DicomWriteError();
    WriterConsumer consumer(&writer);
    OFCondition result;
    {
        // The stream points to the consumer and must go before it; this block ends it before the
        // commit.
        WriterStream stream(&consumer);
        DcmWriteCache cache;
        file.transferInit();
        result = file.write(stream, syntax, encoding, &cache, groupLength, padding, 0, 0, 0, mode);
        file.transferEnd();
        if (result.good()) stream.flush();
        // A refused write shows in DCMTK only as a stream that took nothing more.
        if (consumer.status().bad()) result = DicomWriteError();
    }
    // Returning without Commit keeps a partly written object from replacing the old file.
    if (result.bad()) return result;
    return writer.Commit() ? EC_Normal : DicomWriteError();
}

}  // namespace document
