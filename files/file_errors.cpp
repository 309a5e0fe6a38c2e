// A file failure in words, the same on every machine; each machine only sorts its own
// error numbers (fileFailure).
#include "files/files.h"

const char* fileErrorText(int error) {
  // Code page 437: A0 á, A1 í, A2 ó, A3 ú, A4 ñ.
  switch (fileFailure(error)) {
    case FileFailure::None: return nullptr;
    case FileFailure::NoSuchFile: return "no existe";
    case FileFailure::NoSuchFolder: return "una carpeta del camino no existe";
    case FileFailure::NoPermission: return "sin permiso";
    case FileFailure::DiskFull: return "disco lleno";
    case FileFailure::ReadOnlyDisk: return "disco de s\xA2lo lectura";
    case FileFailure::IsFolder: return "es una carpeta";
    case FileFailure::TooLarge: return "demasiado grande";
    case FileFailure::NameTooLong: return "nombre demasiado largo";
    case FileFailure::LinkLoop: return "enlaces en c\xA1rculo";
    case FileFailure::TooManyOpen: return "demasiados archivos abiertos";
    case FileFailure::NoMemory: return "sin memoria";
    case FileFailure::InUse: return "en uso";
    case FileFailure::DiskError: return "error del disco";
    case FileFailure::NoDevice: return "el dispositivo no est\xA0";
    case FileFailure::NotAFile: return "no es un archivo normal";
    case FileFailure::Other: break;
  }
  return "error del sistema";
}
