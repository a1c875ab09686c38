#pragma once
// What the DICOM writer's two halves share: the elements of one group collected before the
// group is written (so that its length is counted from exactly what is written), and the
// pixel half's steps.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "document/image_record.h"

namespace dicom {

// The elements of one group, in the order they are added (ascending tags).
class DicomGroup {
public:
    explicit DicomGroup(std::uint16_t group) : group_(group) {}

    // Bytes as given (the stream pads an odd length with a zero byte).
    void Bytes(std::uint16_t element, const char* vr, std::string value);
    // A 1252 text under the rules of its VR: each value cut to the VR's length in the set
    // written, CS in capitals, blank padding to an even length (UI keeps the stream's zero pad).
    // DA, TM, DS and IS texts that are not valid become empty, or with optional the element is
    // left out. Written in Latin-1 until Encode says otherwise.
    void Text(std::uint16_t element, const char* vr, const std::string& value, bool optional = false);
    // A text given in UTF-8 (a name with letters 1252 lacks).
    void TextUtf8(std::uint16_t element, const char* vr, const std::string& utf8);
    // Another 1252 value for a text already added.
    void SetText(std::uint16_t element, const std::string& value);
    // Whether a text holds a character Latin-1 lacks.
    bool NeedsUtf8() const;
    // Every text in UTF-8 (else Latin-1), cut and padded anew.
    void Encode(bool utf8);
    void U16(std::uint16_t element, std::uint16_t value);
    void U32(std::uint16_t element, std::uint32_t value);
    // The parts of a sequence of undefined length.
    void SequenceHeader(std::uint16_t element);
    void ItemHeader(std::uint16_t element, std::uint32_t length);

    std::uint16_t Group() const { return group_; }
    // The value of the group-length element: every element after it with its encoded size.
    std::uint64_t Length() const;
    // The group-length element, then the elements; false at the first failed write.
    bool Write(std::FILE* stream) const;

private:
    enum class Kind { kElement, kSequence, kItem };
    struct Item {
        Kind kind;
        std::uint16_t group, element;
        char vr[3];
        std::string value;
        std::uint32_t length;
        bool text;     // value is raw in the set written
        bool rawUtf8;  // raw is UTF-8, else 1252
        std::string raw;
    };
    static void EncodeText(Item* i, bool utf8);
    std::uint16_t group_;
    std::vector<Item> items_;
};

// A DA, TM, DS or IS text that the VR accepts (other VRs: always true).
bool ValidDicomText(const char* vr, const std::string& value);

// The pixel half of one write.
struct DicomPixelJob {
    ImageRecord* record = nullptr;
    int bits = 8;  // asked for; the final depth after PreparePixelValues
    int invert = 0;
    int resetWindow = 0;
    bool multiFrame = false;
    int frames = 1;
    const std::uint16_t* source16 = nullptr;  // the record's 16-bit source
    const std::uint16_t* values16 = nullptr;  // the 16-bit values to write (12 and 16 bits)
    std::unique_ptr<std::uint16_t[]> copy16;  // prepared values, when they differ from the source
    std::unique_ptr<std::uint16_t[]> prepared;  // values mapped through the curve or mirrored
    std::vector<std::uint8_t> bytes;          // the pixel data as written (unless direct16)
    const std::uint16_t* direct16 = nullptr;  // 16-bit pixel data written straight from here
    std::uint64_t pixelBytes = 0;
    std::uint16_t smallest = 0, largest = 0;  // of the values written
    bool flip = false;        // the 16-bit values go out turned (top - v) against the record's
    bool brightHigh = true;   // a higher value written is shown brighter: MONOCHROME2
    // Values written as the source held them: the record's rescale goes with them, so that a
    // reader gets the source's modality values. A single frame's signed data go out signed (the
    // record holds them shifted by 32768); the multi-frame grey word captures admit unsigned
    // values only, so there the shift stays in the values and the rescale takes it back.
    bool signedValues = false;
    bool rescale = false;
    bool shiftedRescale = false;
    const char* failureCode = "12107";
};

// Chooses the 16-bit source, prepares 12- and 16-bit values and settles the final depth.
// false when the 16-bit copy cannot be had.
bool PreparePixelValues(DicomPixelJob* job);
// Gathers the pixel bytes (mapped through the curve when asked) and their range; false with
// job->failureCode set on failure.
bool GatherPixelData(DicomPixelJob* job);
// Group 0028 from the gathered job. false when the curve table cannot be had.
bool BuildImagePixelGroup(DicomPixelJob* job, DicomGroup* group);

}  // namespace dicom
