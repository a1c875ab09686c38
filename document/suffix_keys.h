#pragma once
// The image keys of a record's suffix list: patient, practice, detector, shutter, measurement
// and display keys live as suffix keys in the image file and as fields of the ImageRecord while
// the image is open. Keys that neither function names pass through untouched. Names keep the
// OEM code page of the image files.
#include "document/image_record.h"

namespace document {

inline constexpr char kPictureTypeValue[] = "KOLVANTO PICTURE 1.00";

// Copies the keys of the record's suffix list into its fields (a missing key empties its text;
// values are cut to their fields), the pixel size from "T-Abs" when the record has none yet,
// the 16 shutter parallelograms into the current and saved tables, the X-ray flag from source,
// device and "R-TYP", and for X-ray images the collimation corners (as their enclosing
// rectangle) and the display window. Sets the keys-read flag. 1; 0 without a record or list.
int ReadImageSuffixKeys(ImageRecord* record);

// Sets the record's standard keys in its suffix list, in this order: "T-PICTYP", the names and
// birth date, the institution texts and the practice name of the settings (both left alone
// under ControlledOperation), "T-Abs" (the pixel size cut to whole micrometres), "T-BTime",
// "T-Quelle", "T-Geraet", "BM%03d" of every page with a documented measurement, and for X-ray
// images "R-TYP", the shutter texts and the display window. An empty value removes its key.
// Sets the keys-read flag. 1; 0 without a record or list (nothing is written to a file here,
// so a caller with a record has nothing to check).
int WriteImageSuffixKeys(double pixelSizeUm, const char* timeStamp, const char* source, const char* device,
                         ImageRecord* record);

// "XSht" and "YSht": the x and y coordinates of the 16 shutter parallelograms, five digits each.
void WriteShutterKeys(ImageRecord* record);

}  // namespace document
