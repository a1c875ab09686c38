#pragma once
// Copies of the shown images for use outside the program: JPEG copies with the overlays burnt
// in (partner program, mail, image box), TIFF copies for the planning program's picture
// folder, the dental program's raw file with its settings, and the plain copy onto a stick.
#include <string>
#include <vector>

#include "document/image_record.h"
#include "imaging/image.h"

namespace transfer {

// The shown image of the record as it is seen: whole image, contrast, brightness and gamma
// burnt in, brought to at least 256 pixels on its smaller side, overlays burnt in, the
// resolution from the pixel size, at least 8 bits. 0 and *copy (the caller deletes it), or -1
// without a valid shown image or with an empty side.
int ExportCopy(ImageRecord* record, imaging::ImageHandle* copy);

// Every open image as "<program folder>/export/<file name>.jpg"; entries without a valid
// shown image are passed over.
void ExportShownImagesJpeg();
// Every open image, without a 32-pixel margin, as "<nurocadpic>/<file name>.tif"; the first
// entry without a valid shown image ends the export. A failed save leaves no file.
void ExportShownImagesTiff();

// The JPEG copies for the mail: "<program folder>/export/img<n>.jpg" for every table
// position n (1-based) with a valid shown image that was written.
struct MailExport {
    std::vector<std::string> paths;
    std::vector<std::string> names;  // "img<n>.jpg"
};
MailExport ExportImagesForMail();
// Deletes "<program folder>/export/img<n>.jpg" of every occupied table position.
void DeleteMailExport();

// The patient block of the image box's "patdat.ini", "BILD" carrying the JPEG's name.
std::string PatDatOrder(const ImageRecord& record, const std::string& imageName);

// The image-box export of the current image (command 33061): empties the "TEQPath" folder,
// writes "<file name>.<index>.jpg" and "patdat.ini" there. Returns false when "patdat.ini"
// cannot be created; *jpegName receives the JPEG's name, *written whether it was written.
bool PrepareTeqBoxExport(ImageRecord* record, int newImageIndex, std::string* jpegName, bool* written);
// The sender's argument vector: program folder's "teqbox_send", the JPEG's name and the image
// area.
std::vector<std::string> TeqBoxSenderArguments(const std::string& jpegName, int x, int y, int width,
                                               int height);

// The dental export (view command 32948): "zevo.raw" and "digident.ini" in the program's
// "export" folder. Messages as the work goes; 0 written, -1 not.
int ExportDental(const ImageRecord* record);
// The update rule of 32948: a one-page image that holds 16-bit raw data.
bool DentalExportPossible(const ImageRecord* record);

// The stick copy (view command 32949): the image file to "<stickpath>/<file name>"; a failed
// copy is reported with code 12286. True when copied.
bool SendToStick(const ImageRecord* record);

}  // namespace transfer
