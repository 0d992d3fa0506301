#pragma once
// The command files' name for the one GBK conversion, which lives in params (Gbk.h: Utf8ToGbk,
// GbkToUtf8). New code includes Gbk.h itself.
#include "Gbk.h"
