#include "app/forms.h"
#include "mainwindow/MainForm.h"
