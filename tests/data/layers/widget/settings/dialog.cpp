#include "common/fileutils.h"

#include <QDialog>
#include <QString>
