#pragma once

#include <QString>

// The readers of outside files alone (vCard, LDIF, CSV), on generated files
// of about 80 MB times the scale: prints "read_vcard_mb_per_s=N",
// "read_ldif_mb_per_s=N", "read_csv_mb_per_s=N" and "peak_ratio=R", the
// highest growth of peak memory during a read divided by the file's size;
// then "huge_field_peak_ratio=R": files with one field of about 100 MB
// times the scale, the highest peak growth divided by that field's size;
// then "near_limit_field_peak_ratio=R": the same for fields just under the
// import's limit, which are read whole.
// False when a reader read less than was written.
bool runExchangeReadBench(const QString &folder, double scale);
