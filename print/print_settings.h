#pragma once
// The [remoteprint] keys the print commands read, and the paper-warning rule.

namespace print {

// A printer gamma in percent outside 3 to 300 counts as 100.
int ClampPrintGamma(int percent);
// [remoteprint] key of "kolvanto.ini", clamped as above.
int ReadPrintGamma(const char* key);
// [remoteprint] 16 MB switch: 1 when the key reads 1 (defaultValue when it is missing).
int Read16MBSwitch(const char* key, int defaultValue);
// 1 when NoPaperWarning is off and an open image that is no optical-scanner image carries
// patient data.
int PaperWarningFlag();

}  // namespace print
