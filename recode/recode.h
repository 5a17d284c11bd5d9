#pragma once
// The recoding core: directions, the byte rules, bulk translation and the
// file job. No window code in here.

#include "recode/job.h"
#include "recode/names.h"
#include "recode/rules.h"
#include "recode/translate.h"
