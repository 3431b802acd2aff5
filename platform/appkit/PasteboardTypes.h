// The pasteboard's types: plain names, shared by NSPasteboard and the pasteboard servers behind it.
#pragma once

#include <string>

using NSPasteboardType = std::string;
inline const NSPasteboardType NSPasteboardTypeString = "public.utf8-plain-text";
inline const NSPasteboardType NSPasteboardTypeRTF = "public.rtf";
inline const NSPasteboardType NSPasteboardTypePNG = "public.png";
