// The control-block images of a DD group of the SWA file: the 464-byte DDCB (a DSAB, a SIOT and
// a JFCB image), the DDIB of a host path, the AMPB of a VSAM cluster and the JFCBE of a SYSOUT
// DD with CHARS names. Texts are EBCDIC, numbers big-endian.
#pragma once

#include <string>

#include "jobrunner/jcl_dd.h"

std::string ddcb_image(const DdBlock &dd);
std::string ddib_image(const DdBlock &dd);
std::string ampb_image(const DdBlock &dd);
std::string jfcbe_image(const DdBlock &dd);
