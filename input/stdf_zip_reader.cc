// Zip archive input over minizip: entry walk, per-entry outputs and the ".list" file.
#include "input/stdf_zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input/stdf_reader.h"
#include "input/stdf_user.h"

namespace vantu {

namespace {

// Entry names are read into a buffer of this many characters (longer names are cut).
constexpr unsigned kEntryNameSize = 512;
// Compressed bytes taken from a compressed entry at a time.
constexpr unsigned kEntryDecodeBuffer = 64 * 1024;

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string toLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The part of a path after its last '/' or '\' (the whole path when it has none).
std::string fileNamePart(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Closes the list file on every way out of readRecords.
class ListFile {
 public:
  ListFile() = default;
  ~ListFile() { close(); }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  void create(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ != nullptr) std::fputs("name\n", file_);
  }
  bool isOpen() const { return file_ != nullptr; }
  void writeLine(const std::string& line) { std::fprintf(file_, "%s\n", line.c_str()); }
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  FILE* file_ = nullptr;
};

// True for an archive without entries: nothing but an end-of-central-directory record. minizip
// finds that record only after the start of the file, so it cannot open such an archive.
bool isEmptyArchive(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char record[22] = {};
  size_t got = std::fread(record, 1, sizeof record, file);
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fclose(file);
  const unsigned commentLength = record[20] | record[21] << 8;
  const bool noEntries = record[8] == 0 && record[9] == 0 && record[10] == 0 && record[11] == 0;
  return got == sizeof record && record[0] == 'P' && record[1] == 'K' && record[2] == 5 &&
         record[3] == 6 && noEntries && size == static_cast<long>(sizeof record + commentLength);
}

// True for archive bytes without entries (see isEmptyArchive).
bool isEmptyArchiveBytes(const unsigned char* data, std::size_t size) {
  if (size < 22) return false;
  const unsigned commentLength = data[20] | data[21] << 8;
  const bool noEntries = data[8] == 0 && data[9] == 0 && data[10] == 0 && data[11] == 0;
  return data[0] == 'P' && data[1] == 'K' && data[2] == 5 && data[3] == 6 && noEntries &&
         size == 22 + commentLength;
}

// minizip's file functions over a caller's buffer: each opening is a cursor of its own.
struct MemoryArchive {
  const unsigned char* data;
  std::size_t size;
};

struct MemoryCursor {
  const MemoryArchive* archive;
  ZPOS64_T position = 0;
};

voidpf memoryOpen(voidpf opaque, const void* /*name*/, int /*mode*/) {
  return new MemoryCursor{static_cast<const MemoryArchive*>(opaque)};
}

uLong memoryRead(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
  auto* cursor = static_cast<MemoryCursor*>(stream);
  const ZPOS64_T total = cursor->archive->size;
  const ZPOS64_T left = cursor->position < total ? total - cursor->position : 0;
  const uLong count = left < size ? static_cast<uLong>(left) : size;
  if (count > 0) std::memcpy(buffer, cursor->archive->data + cursor->position, count);
  cursor->position += count;
  return count;
}

uLong memoryWrite(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T memoryTell(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemoryCursor*>(stream)->position;
}

long memorySeek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* cursor = static_cast<MemoryCursor*>(stream);
  const ZPOS64_T total = cursor->archive->size;
  ZPOS64_T base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = cursor->position;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = total;
  // As a file: a position past the end may be set; reads there deliver nothing.
  cursor->position = base + offset;
  return 0;
}

int memoryClose(voidpf /*opaque*/, voidpf stream) {
  delete static_cast<MemoryCursor*>(stream);
  return 0;
}

int memoryError(voidpf, voidpf) {
  return 0;
}

}  // namespace

StdfZipReader::StdfZipReader(StdfReader& owner, bool outputPerEntry)
    : StdfFormatReader(owner), outputPerEntry(outputPerEntry) {}

StdfZipReader::StdfZipReader(StdfReader& owner, const void* data, std::size_t size)
    : StdfFormatReader(owner),
      outputPerEntry(false),
      memoryData(static_cast<const unsigned char*>(data)),
      memorySize(size),
      fromMemory(true) {}

StdfZipReader::~StdfZipReader() {
  closeArchive();
}

bool StdfZipReader::isStdfEntryName(const std::string& entryName) {
  // A '.' at the very end does not make an empty last piece.
  std::string name = entryName;
  if (!name.empty() && name.back() == '.') name.pop_back();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = toLower(name.substr(dot + 1));
  return extension == "std" || extension == "stdf" || extension == "std_1";
}

void StdfZipReader::closeArchive() {
  if (archive != nullptr) {
    unzClose(archive);
    archive = nullptr;
  }
  atEndFlag = true;
}

int StdfZipReader::readRaw(unsigned char* buffer, unsigned count) {
  unsigned delivered = 0;
  if (peekedUsed < peekedSize) {
    delivered = std::min(count, peekedSize - peekedUsed);
    std::memcpy(buffer, peeked + peekedUsed, delivered);
    peekedUsed += delivered;
    if (delivered == count) return static_cast<int>(delivered);
  }
  // An error of the peek is the answer to the first read that needs bytes after the peeked ones.
  int got = peekResult < 0 ? peekResult : 0;
  peekResult = 0;
  if (got == 0) got = unzReadCurrentFile(archive, buffer + delivered, count - delivered);
  // An error after some bytes comes back with the next read.
  if (got < 0) return delivered > 0 ? static_cast<int>(delivered) : got;
  return static_cast<int>(delivered) + got;
}

int StdfZipReader::readDecoded(unsigned char* buffer, unsigned short count) {
  int delivered = 0;
  while (delivered < count) {
    const int got = decoded->read(buffer + delivered, count - static_cast<unsigned>(delivered));
    if (got > 0) {
      delivered += got;
      continue;
    }
    int code = Z_OK;
    const char* text = decoded->error(&code);
    // A stream cut short reads as an entry that ends early; damage as an unreadable one.
    if (got < 0 || (code != Z_OK && code != Z_BUF_ERROR)) {
      diagnostic(DiagnosticLevel::kInfo, text != nullptr ? text : "");
      readFailed = true;
    }
    if (code == Z_BUF_ERROR) streamCut = true;
    atEndFlag = true;
    break;
  }
  return delivered;
}

int StdfZipReader::readBytes(unsigned char* buffer, unsigned short count) {
  if (archive == nullptr) {
    atEndFlag = true;
    return 0;
  }
  if (decoded) return readDecoded(buffer, count);
  int got = readRaw(buffer, count);
  if (got == 0) {
    atEndFlag = true;
    return 0;
  }
  if (got < 0) {
    diagnostic(DiagnosticLevel::kInfo, "error " + std::to_string(got));
    readFailed = true;
    closeArchive();
    return 0;
  }
  return got;
}

bool StdfZipReader::open(const char* name) {
  if (archive == nullptr) {
    atEndFlag = true;
    return false;
  }
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    diagnostic(DiagnosticLevel::kInfo, "could not open file");
    closeArchive();
    return false;
  }
  atEndFlag = false;
  decoded.reset();
  peekedSize = peekedUsed = 0;
  peekResult = unzReadCurrentFile(archive, peeked, sizeof peeked);
  if (peekResult > 0) {
    peekedSize = static_cast<unsigned>(peekResult);
    // A short first read is the whole entry: nothing further to read.
    if (peekedSize < sizeof peeked) peekResult = 0;
  }
  const InputFormat format = detectInputFormat(peeked, peekedSize);
  if (isCompressed(format)) {
    // The entry's bytes reach the decoder through readRaw; the source lives no longer than it.
    struct EntrySource : CompressedSource {
      explicit EntrySource(StdfZipReader& zip) : zip(zip) {}
      long read(unsigned char* buffer, std::size_t count) override {
        const unsigned want = count < (1u << 30) ? static_cast<unsigned>(count) : 1u << 30;
        return zip.readRaw(buffer, want);
      }
      bool rewind() override { return false; }
      StdfZipReader& zip;
    };
    decoded = openDecodingStream(std::make_unique<EntrySource>(*this), format,
                                 name != nullptr ? name : "", kEntryDecodeBuffer);
  }
  return true;
}

bool StdfZipReader::close() {
  decoded.reset();
  if (archive != nullptr) unzCloseCurrentFile(archive);
  return true;
}

bool StdfZipReader::readRecords(const char* name, std::string& result) {
  const std::string archiveName = name ? name : "";
  MemoryArchive memory{memoryData, memorySize};
  if (fromMemory) {
    zlib_filefunc64_def functions{memoryOpen, memoryRead,  memoryWrite, memoryTell,
                                  memorySeek, memoryClose, memoryError, &memory};
    archive = unzOpen2_64(archiveName.c_str(), &functions);
  } else {
    archive = unzOpen(archiveName.c_str());
  }
  uLong entryCount = 0;
  if (archive != nullptr) {
    unz_global_info globalInfo{};
    unzGetGlobalInfo(archive, &globalInfo);
    entryCount = globalInfo.number_entry;
  } else if (fromMemory ? !isEmptyArchiveBytes(memoryData, memorySize)
                        : !isEmptyArchive(archiveName)) {
    diagnostic(DiagnosticLevel::kInfo, archiveName + ": not found");
    noteCannotOpen(archiveName);
    return false;
  }
  atEndFlag = false;

  StdfUser* user = consumer();
  // False once an entry could not be opened or held invalid records; the walk goes on.
  bool allEntriesRead = true;
  // An archive without an STDF entry is not an STDF input.
  bool stdfEntryFound = false;
  ListFile list;
  std::string outputDirectory;
  std::string outputBase;
  std::string outputName;
  if (outputPerEntry) {
    list.create(archiveName + ".list");
    if (user != nullptr) outputName = user->getOutputFileName();
    size_t cut = outputName.find_last_of("/\\");
    if (cut == std::string::npos) {
      // A bare file name: the entry outputs go beside it, in the current directory.
      outputBase = outputName;
    } else {
      outputDirectory = outputName.substr(0, cut + 1);
      outputBase = outputName.substr(cut + 1);
    }
  }

  for (uLong index = 0; index < entryCount; ++index) {
    unz_file_info info{};
    char entryBuffer[kEntryNameSize + 1] = {};
    if (unzGetCurrentFileInfo(archive, &info, entryBuffer, kEntryNameSize, nullptr, 0, nullptr,
                              0) != UNZ_OK) {
      diagnostic(DiagnosticLevel::kInfo, "could not read file info");
      noteDamage(DamageKind::Unreadable, archiveName, -1, -1);
      closeArchive();
      return false;
    }
    entryBuffer[info.size_filename < kEntryNameSize ? info.size_filename : kEntryNameSize] = '\0';
    const std::string entryName = entryBuffer;

    if (entryName.empty() || !isSeparator(entryName.back())) {
      diagnostic(DiagnosticLevel::kInfo, "file:" + entryName);
      if (!isStdfEntryName(entryName)) {
        diagnostic(DiagnosticLevel::kInfo, "Skip " + entryName);
        result += "Skip " + entryName + "\n";
      } else {
        if (list.isOpen() && !outputName.empty()) {
          std::string entryOutput = outputDirectory + fileNamePart(entryName) + "_" + outputBase;
          user->changeOutputFileName(entryOutput);
          list.writeLine(entryOutput);
        }
        // Every entry is a file of its own: its byte order is found anew and an MRR of an
        // earlier entry does not end it.
        mrrSeen = false;
        stdfEntryFound = true;
        if (!readAllRecords(entryName.c_str(), result, archiveName.c_str())) allEntriesRead = false;
        if (user != nullptr) {
          std::vector<std::string> messages{result};
          user->printOutput(messages);
          if (list.isOpen()) user->finish(messages);
        }
        // An entry that could not be opened or read has closed the archive.
        if (archive == nullptr) return false;
      }
    }

    if (index + 1 < entryCount && unzGoToNextFile(archive) != UNZ_OK) {
      diagnostic(DiagnosticLevel::kInfo, "cound not read next file");
      noteDamage(DamageKind::Unreadable, archiveName, -1, -1);
      closeArchive();
      return false;
    }
  }
  list.close();
  closeArchive();
  if (!stdfEntryFound)
    noteNotStdf(archiveName, "it is a zip archive with no .std, .stdf or .std_1 entry");
  return allEntriesRead;
}

}  // namespace vantu
