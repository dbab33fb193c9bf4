// Behaviour shared by all 25 record classes: decoding in both byte orders, every truncation,
// byte-exact write-back, defaults, names and the header writer.
#include "records/stdf_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "record_samples.h"
#include "records/records.h"
#include "tools/encoder/stdf_encoder.h"

namespace vantu {
namespace {

using testing::RecordSample;
using testing::RecordSamples;
using testing::SampleData;

// A heap copy of exactly `n` bytes, so that a read past the end is caught by the sanitizer.
std::unique_ptr<unsigned char[]> Exact(const std::vector<unsigned char>& bytes, size_t n) {
  // A zero-length prefix still gets a one-byte block that is never written, so the record always
  // receives a real allocation.
  std::unique_ptr<unsigned char[]> p(new unsigned char[n ? n : 1]);
  if (n) std::memcpy(p.get(), bytes.data(), n);
  return p;
}

// The sample's full record, header included, as the test builder frames it; the write-back test
// expects the encoder to match it byte for byte.
std::vector<unsigned char> Framed(const RecordSample& s, int byteOrder) {
  testing::StdfBuilder b(byteOrder);
  b.begin(s.code);
  s.build(b);
  b.end();
  return b.bytes();
}

TEST(StdfRecordTest, EveryRecordDecodesAllItsFieldsInBothByteOrders) {
  for (const RecordSample& s : RecordSamples()) {
    for (int order : {kBigEndian, kLittleEndian}) {
      SCOPED_TRACE(std::string(s.name) + " order " + std::to_string(order));
      std::vector<unsigned char> data = SampleData(s, order);
      // Decoding from an exact-size copy puts the record's last readable byte at the end of its
      // allocation.
      auto bytes = Exact(data, data.size());
      auto rec = s.make();
      rec->readRecord(order, bytes.get(), static_cast<int>(data.size()));
      s.check(*rec);
    }
  }
}

TEST(StdfRecordTest, EveryPrefixOfARecordDecodesInsideItsBytes) {
  StdfEncoder encoder;
  for (const RecordSample& s : RecordSamples()) {
    for (int order : {kBigEndian, kLittleEndian}) {
      std::vector<unsigned char> data = SampleData(s, order);
      // len runs from zero through the full size, so the cut falls before, inside and after every
      // field.
      for (size_t len = 0; len <= data.size(); ++len) {
        SCOPED_TRACE(std::string(s.name) + " order " + std::to_string(order) + " length " +
                     std::to_string(len));
        auto bytes = Exact(data, len);
        auto rec = s.make();
        rec->readRecord(order, bytes.get(), static_cast<int>(len));
        // Writing reads every member and array element the record holds.
        encoder.clearExpectedDn();
        std::vector<unsigned char> written = encoder.encode(*rec, order);
        // The encoder writes nothing for a GDR, so its fields are walked through toString instead.
        if (auto* gdr = dynamic_cast<GDR*>(rec.get())) {
          gdr->toString();
        } else {
          EXPECT_GE(written.size(), size_t{kHeaderSize});
        }
      }
    }
  }
}

// The D*n lengths, in bits, that a sample FTR decoded from its first `length` bytes holds:
// FAIL_PIN's kept bytes and, when the record reached it, SPIN_MAP's (the record keeps no count of
// those; the sample's SPIN_MAP is its last field, one byte long).
std::vector<unsigned short> FtrBlockBits(StdfRecord& rec, const std::vector<unsigned char>& data,
                                         size_t length) {
  // For the full sample the SPIN_MAP term is (size - (size - 1)) * 8 = 8 bits; a record cut one
  // byte short of the end gives 0 bits.
  std::vector<unsigned short> bits;
  auto* ftr = dynamic_cast<FTR*>(&rec);
  if (ftr == nullptr) return bits;
  if (ftr->getFail_pin() != nullptr) {
    // FAIL_PIN keeps whole bytes only, so three kept bytes give 24 bits.
    bits.push_back(static_cast<unsigned short>(ftr->getFailPinEntryCount() * 8));
  }
  if (ftr->getSpin_map() != nullptr) {
    bits.push_back(static_cast<unsigned short>((length - (data.size() - 1)) * 8));
  }
  return bits;
}

// What tells a record's optional parts present or absent, beyond the field values.
std::string Presence(StdfRecord& rec) {
  // Collected into one string so that a single EXPECT_EQ compares two records; any record type
  // other than PTR, MPR and FTR yields an empty string.
  std::string p;
  if (auto* x = dynamic_cast<PTR*>(&rec)) p += x->isOptFlagRead() ? "opt " : "- ";
  if (auto* x = dynamic_cast<MPR*>(&rec)) {
    p += x->isOptFlagRead() ? "opt " : "- ";
    p += x->getRtn_indx() != nullptr ? "indx " : "- ";
  }
  if (auto* x = dynamic_cast<FTR*>(&rec)) {
    p += x->getFail_pin() != nullptr ? "pins " + std::to_string(x->getFailPinEntryCount()) : "-";
    p += x->getSpin_map() != nullptr ? " map" : " -";
  }
  return p;
}

TEST(StdfRecordTest, EveryPrefixWrittenBackDecodesToTheSameFieldsAndPresence) {
  for (const RecordSample& s : RecordSamples()) {
    if (s.code.key() == kGdr.key()) continue;  // a GDR cannot be written
    for (int order : {kBigEndian, kLittleEndian}) {
      std::vector<unsigned char> data = SampleData(s, order);
      for (size_t len = 0; len <= data.size(); ++len) {
        SCOPED_TRACE(std::string(s.name) + " order " + std::to_string(order) + " length " +
                     std::to_string(len));
        auto first = s.make();
        // Reads from the full vector with only the length cut; this test checks round trips, not
        // reads past the end.
        first->readRecord(order, data.data(), static_cast<int>(len));
        StdfEncoder encoder;
        const std::vector<unsigned short> blockBits = FtrBlockBits(*first, data, len);
        // Queued so that each FTR block is written back with as many bits as it was read with.
        for (unsigned short bits : blockBits) encoder.expectDn(bits);
        std::vector<unsigned char> written = encoder.encode(*first, order);
        ASSERT_GE(written.size(), size_t{kHeaderSize});

        // Drops the header to get what readRecord expects: the data bytes alone.
        const std::vector<unsigned char> writtenData(written.begin() + kHeaderSize, written.end());
        auto second = s.make();
        second->readRecord(order, writtenData.data(), static_cast<int>(writtenData.size()));
        EXPECT_EQ(Presence(*second), Presence(*first));
        // Same fields present with the same values: the second record writes the same bytes.
        StdfEncoder again;
        // A new encoder with the same queue, since encoding the first record used up the lengths
        // held by the first encoder.
        for (unsigned short bits : blockBits) again.expectDn(bits);
        EXPECT_EQ(again.encode(*second, order), written);
      }
    }
  }
}

TEST(StdfRecordTest, DecodedRecordsWriteBackTheSameBytes) {
  for (const RecordSample& s : RecordSamples()) {
    for (int order : {kBigEndian, kLittleEndian}) {
      SCOPED_TRACE(std::string(s.name) + " order " + std::to_string(order));
      std::vector<unsigned char> data = SampleData(s, order);
      auto rec = s.make();
      rec->readRecord(order, data.data(), static_cast<int>(data.size()));
      StdfEncoder encoder;
      // One length per D*n field, in field order, as the encoder takes them from its queue.
      for (unsigned short bits : s.dnBits) encoder.expectDn(bits);
      std::vector<unsigned char> written = encoder.encode(*rec, order);
      if (s.code.key() == kGdr.key()) {
        EXPECT_TRUE(written.empty());  // a GDR cannot be written
        continue;
      }
      EXPECT_EQ(written, Framed(s, order));
      // An empty queue shows the record wrote exactly as many D*n fields as the sample lists.
      EXPECT_EQ(encoder.pendingDn(), 0u);

      // ... and the written bytes decode to the same values again.
      auto again = s.make();
      // Skips the header the encoder wrote, with the length reduced to match.
      again->readRecord(order, written.data() + kHeaderSize,
                        static_cast<int>(written.size() - kHeaderSize));
      s.check(*again);
    }
  }
}

TEST(StdfRecordTest, ZeroLengthRecordKeepsConstructorDefaults) {
  StdfEncoder encoder;
  // The byte is never inside the record, since every read below is given length 0.
  const unsigned char none[1] = {0xEE};
  for (const RecordSample& s : RecordSamples()) {
    SCOPED_TRACE(s.name);
    auto decoded = s.make();
    decoded->readRecord(kLittleEndian, none, 0);
    // A decoded record is written up to its last field that was present or holds a value other
    // than its constructor value: with every field at its constructor value, none is written.
    std::vector<unsigned char> written = encoder.encode(*decoded, kLittleEndian);
    if (s.code.key() == kGdr.key()) {
      EXPECT_TRUE(written.empty());
    } else {
      // Only the header: REC_LEN 0 in two little-endian bytes, then the record's type and subtype.
      EXPECT_EQ(written, (std::vector<unsigned char>{0, 0, s.code.type, s.code.subtype}));
    }
  }
  RDR rdr;
  rdr.readRecord(kLittleEndian, none, 0);
  EXPECT_EQ(rdr.getNum_bins(), 0);
  // With zero bins RTST_BIN is still allocated, and the shared members hold 0 and an empty source
  // file.
  EXPECT_NE(rdr.getRtst_bin(), nullptr);
  EXPECT_EQ(rdr.getRecordNumber(), 0);
  EXPECT_EQ(rdr.getSourceFile(), "");
}

TEST(StdfRecordTest, DescriptionsAndAttributeListsMatchTheRecordTypes) {
  for (const RecordSample& s : RecordSamples()) {
    auto a = s.make();
    auto b = s.make();
    EXPECT_EQ(a->getDescription(), s.name);
    // The same address from two instances shows the attribute list is one object shared by the
    // type, not built per record.
    EXPECT_EQ(&a->getAttributeNames(), &b->getAttributeNames()) << s.name;
  }
  EXPECT_TRUE(EPS().getAttributeNames().empty());
  const auto& mir = MIR().getAttributeNames();
  ASSERT_EQ(mir.size(), 38u);
  EXPECT_EQ(mir[0], "setup_id");
  EXPECT_EQ(mir[1], "start_t");
  EXPECT_EQ(mir[32], "setup_t");
  EXPECT_EQ(FARRecord().getAttributeNames(), (std::vector<std::string>{"cpu_type", "std_ver"}));
  EXPECT_EQ(BPS().getAttributeNames(), std::vector<std::string>{"seq_nam"});
  EXPECT_EQ(PTR().getAttributeNames().size(), 20u);
  EXPECT_EQ(MPR().getAttributeNames().size(), 27u);
  EXPECT_EQ(FTR().getAttributeNames().size(), 28u);
  EXPECT_EQ(SDR().getAttributeNames().size(), 20u);
  EXPECT_EQ(TSR().getAttributeNames().size(), 16u);
}

TEST(StdfRecordTest, SharedMembersAreSetAndKept) {
  PTR ptr;
  ptr.setSourceFile("lot.stdf");
  ptr.setRecordNumber(17);
  EXPECT_EQ(ptr.getSourceFile(), "lot.stdf");
  EXPECT_EQ(ptr.getRecordNumber(), 17);
  // Four data bytes, enough for the first field; the record number set above must survive
  // decoding.
  const unsigned char data[] = {1, 0, 0, 0};
  ptr.readRecord(kLittleEndian, data, 4);
  EXPECT_EQ(ptr.getRecordNumber(), 17);  // not decoded from the bytes
}

TEST(StdfRecordTest, HeaderWriterWritesFourBytes) {
  StdfEncoder encoder;
  PIR pir;
  char* buf = nullptr;
  size_t size = 0;
  // open_memstream collects the written bytes in a heap buffer that fclose finalises and the test
  // then frees.
  FILE* f = open_memstream(&buf, &size);
  pir.writeHeader(f, 0, 50, 30, encoder, kBigEndian);
  // 258 is 0x0102, so the little-endian REC_LEN comes out as 0x02, 0x01; the type and subtype
  // bytes are written as given.
  pir.writeHeader(f, 258, 1, 10, encoder, kLittleEndian);
  std::fclose(f);
  std::vector<unsigned char> got(buf, buf + size);
  std::free(buf);
  EXPECT_EQ(got, (std::vector<unsigned char>{0, 0, 50, 30, 0x02, 0x01, 1, 10}));
}

TEST(StdfRecordTest, FreshPirWritesTwoZeroFields) {
  StdfEncoder encoder;
  PIR pir;
  EXPECT_EQ(encoder.encode(pir, kLittleEndian),
            (std::vector<unsigned char>{0x02, 0x00, 5, 10, 0, 0}));
  EXPECT_EQ(encoder.encode(pir, kBigEndian), (std::vector<unsigned char>{0x00, 0x02, 5, 10, 0, 0}));
}

TEST(StdfRecordTest, TestRecordsAnswerThroughTheTrInterface) {
  PTR ptr;
  std::string txt = "ivdd";
  std::string units = "mA";
  ptr.setTest_num(12);
  ptr.setTest_txt(txt);
  ptr.setUnits(units);
  MPR mpr;
  mpr.setTest_num(13);
  mpr.setUnits("V");
  FTR ftr;
  ftr.setTest_num(14);
  const TR* trs[] = {&ptr, &mpr, &ftr};
  EXPECT_EQ(trs[0]->getTest_num(), 12ul);
  EXPECT_EQ(trs[0]->getTest_txt(), "ivdd");
  EXPECT_EQ(trs[0]->getUnits(), "mA");
  EXPECT_EQ(trs[1]->getTest_num(), 13ul);
  EXPECT_EQ(trs[1]->getUnits(), "V");
  EXPECT_EQ(trs[2]->getTest_num(), 14ul);
  // FTR answers getUnits with an empty string through the shared interface.
  EXPECT_EQ(trs[2]->getUnits(), "");
}

// Calls reset() on the record types that offer it; false for the others.
bool Reset(StdfRecord& r) {
  // The comma operator calls reset and then yields true.
  if (auto* x = dynamic_cast<PTR*>(&r)) return x->reset(), true;
  if (auto* x = dynamic_cast<MPR*>(&r)) return x->reset(), true;
  if (auto* x = dynamic_cast<FTR*>(&r)) return x->reset(), true;
  if (auto* x = dynamic_cast<PIR*>(&r)) return x->reset(), true;
  if (auto* x = dynamic_cast<PRR*>(&r)) return x->reset(), true;
  if (auto* x = dynamic_cast<DTR*>(&r)) return x->reset(), true;
  return false;
}

TEST(StdfRecordTest, ResetRecordsDecodeAgainLikeFreshOnes) {
  StdfEncoder encoder;
  int resettable = 0;
  for (const RecordSample& s : RecordSamples()) {
    auto rec = s.make();
    std::vector<unsigned char> data = SampleData(s, kLittleEndian);
    rec->readRecord(kLittleEndian, data.data(), static_cast<int>(data.size()));
    if (!Reset(*rec)) continue;
    ++resettable;
    SCOPED_TRACE(s.name);
    auto fresh = s.make();
    // Encoding after reset must match a fresh record in full, so no decoded value survives the
    // reset.
    EXPECT_EQ(encoder.encode(*rec, kBigEndian), encoder.encode(*fresh, kBigEndian));
    std::vector<unsigned char> big = SampleData(s, kBigEndian);
    // Decoding in the other byte order into the reset object must give every sample value.
    rec->readRecord(kBigEndian, big.data(), static_cast<int>(big.size()));
    s.check(*rec);
  }
  // Exactly six of the sample types offer reset.
  EXPECT_EQ(resettable, 6);
}

}  // namespace
}  // namespace vantu
