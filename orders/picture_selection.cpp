/*
 * Reads the ini file into a PictureSelection and turns its image name into a path below the work
 * root's temp folder. ReadPictureSelection empties an image name that is not plain, and
 * HandedOverImagePath confines the name once more, so a selection filled by other code passes the
 * same check.
 */
#include "orders/picture_selection.h"

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"

namespace orders {
namespace {

std::string PsRead(const char* key, int size, const std::string& path) {
    // The size counts the terminating zero, so 33 leaves room for 32 characters; the resize below
    // cuts the buffer at the first zero.
    std::string value(static_cast<std::size_t>(size), '\0');
    kv::IniReadString("PSELECT", key, "", value.data(), size, path.c_str());
    value.resize(std::char_traits<char>::length(value.c_str()));
    return value;
}

}  // namespace

std::string PictureSelectionPath() { return platform::JoinPath(platform::CurrentFolder(), "pselect.ini"); }

bool ReadPictureSelection(PictureSelection* selection) {
    *selection = PictureSelection{};
    const std::string path = PictureSelectionPath();
    if (!platform::FileExists(path)) return false;
    selection->surname = PsRead("NACHNAME", 33, path);
    selection->firstName = PsRead("VORNAME", 33, path);
    selection->birthDate = PsRead("GEBURTSDATUM", 13, path);
    std::string image = PsRead("BILD", 261, path);
    if (!image.empty() && !platform::IsPlainName(image)) {
        kv::WriteProtocol(kv::FormatText("pselect.ini: image name \"%s\" is not a plain file name, ignored",
                                         image.c_str()).c_str());
        image.clear();
    }
    selection->image = image;
    return true;
}

std::string HandedOverImagePath(const PictureSelection& selection) {
    std::string path;
    // An empty name ends here, before a path is built.
    if (selection.image.empty() || !platform::ConfinedPath(app::RootPath("temp"), selection.image, &path)) return {};
    return path;
}

}  // namespace orders
