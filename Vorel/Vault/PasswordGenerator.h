#pragma once

#include <QString>

namespace vorel {

// A random password of 8 to 128 characters from the classes that are on
// (upper and lower case without I, O, l, o; digits 2-9; the symbols
// "!@#$%^&*-_=+?"), holding at least minDigits digits and minSymbols symbols
// where the length allows, shuffled. Requests out of range are brought into
// range: the length first, then the digits, then the symbols. Every draw
// comes from the system's cryptographic random source.
QString generatePassword(int length, bool upper, bool lower, bool digits, bool symbols, int minDigits,
                         int minSymbols);

} // namespace vorel
