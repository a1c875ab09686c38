#pragma once
// The send of the active image over one send target: the stored file as it is, the member
// files of a DICOM image, or a DICOM file written first; by folder copy, FTP upload or the DICOM
// store client. Every failure shows its own coded box; nothing of the image is changed.
#include <ctime>
#include <string>

#include "document/image_record.h"
#include "transfer/send_target.h"

namespace transfer {

// "<folder>/<t as %lx>.dcm"; when that name is taken, "<t>_1.dcm", "<t>_2.dcm" … so that a
// file still waiting there is never overwritten.
std::string UniqueTimedDicomPath(const std::string& folder, std::time_t t);

// The part after the last '/' or '\\'.
std::string SendFileNameOf(const std::string& path);

// The update rule of 32854: a document whose image file path is not empty, OperatingMode
// below 3.
bool SendImageEnabled(const ImageRecord* record);

// Sends the record over the connection; tempDicomPath is the name a converted image is written
// to (deleted afterwards). 1 when every file was delivered; 0 when nothing was to be sent or
// something failed (with its box).
int SendImage(ImageRecord* record, const SendToTarget& target, const std::string& tempDicomPath);

// Tests: the FTP port (the send uses 21; 0 restores it). Every FTP upload of the transfer
// uses the port in force.
void SetSendFtpPortForTest(int port);
int SendFtpPortInForce();

}  // namespace transfer
