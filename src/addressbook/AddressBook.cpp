#include "addressbook/AddressBook.h"
