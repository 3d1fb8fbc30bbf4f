#pragma once

// Faces for the scripts in which members of an Indian gym write their names: Devanagari,
// Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam, Arabic (Urdu,
// Kashmiri, Sindhi), Ol Chiki (Santali) and Meetei Mayek (Manipuri), so that a name shows
// on screen and in a document on any machine, whatever fonts it has.
//
// The faces (Noto Sans, regular) are compiled into the program as uncompressed resources
// under ":/assets/fonts/scripts/". Registering them hands the font database the resource
// bytes in place, without a copy; Qt reads a face's glyphs only when a text needs them, so
// a gym whose names are all in Latin letters pays for little more than the registration.

#include <QStringList>

namespace scriptfonts {

// Registers every face with the application's font database, once; later calls only
// return the result. After it, the font fallback of every widget finds these faces for
// characters its own font lacks. The families registered, in the order of their files'
// names; a face that could not be registered is left out (and logged).
QStringList registerAll();

// The resource paths of the compiled-in faces, in order of their names.
QStringList resourcePaths();

} // namespace scriptfonts
