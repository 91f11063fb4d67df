#include "addressbook/frmAddressBook.h"
#include "sendfax/joboptions.h"
