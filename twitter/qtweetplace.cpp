/*
 * Out-of-line default constructor; members keep their in-class initial values.
 */
#include "qtweetplace.h"

QTweetPlace::QTweetPlace() = default;
