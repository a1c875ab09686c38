#pragma once
// The image information "pselect.ini" ([PSELECT]) that another program leaves in the current
// folder for an image it hands over: the patient's names and birth date and the image's file
// name in the work root's "temp" folder.
#include <string>

namespace orders {

struct PictureSelection {
    std::string surname;    // "NACHNAME", up to 32 characters
    std::string firstName;  // "VORNAME", 32
    std::string birthDate;  // "GEBURTSDATUM", 12
    // "BILD", 260; empty when the file gave none or a name that is not plain (a separator,
    // "..", a control character), which would reach outside "temp".
    std::string image;
};

// The file's path in CurrentFolder.
std::string PictureSelectionPath();
// False when the file does not exist; *selection then stays empty.
bool ReadPictureSelection(PictureSelection* selection);
// The handed-over image in the work root's "temp" folder; empty without a plain name.
std::string HandedOverImagePath(const PictureSelection& selection);

}  // namespace orders
