#include "app/forms.h"
#include "addressbook/frmAddressBook.h"
