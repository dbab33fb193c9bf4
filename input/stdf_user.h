// The consumer interface of the reader: one operation per STDF record type plus input events.
#ifndef VANTU_INPUT_STDF_USER_H_
#define VANTU_INPUT_STDF_USER_H_

#include <string>
#include <vector>

#include "vantu/platform/export.h"

namespace vantu {

class FARRecord;
class ATR;
class MIR;
class MRR;
class PCR;
class HBR;
class SBR;
class PMR;
class PGR;
class PLR;
class RDR;
class SDR;
class WIR;
class WRR;
class WCR;
class PIR;
class PRR;
class TSR;
class PTR;
class MPR;
class FTR;
class DTR;
class GDR;
class EPS;
class BPS;

// Receives the records a StdfReader dispatches. Record pointers are owned by the reader and are
// valid only during the call: a consumer copies what it keeps. The order of the virtual
// operations is part of the binary interface; derived classes add theirs after the last one.
class VANTU_EXPORT StdfUser {
 public:
  virtual ~StdfUser();

  // An input begins (called before it is opened, also when opening then fails). For a zip
  // entry, fileName is the entry and containerName the archive; otherwise both are the file.
  virtual void start(const std::string& fileName, const std::string& containerName) = 0;
  // All input (or one zip entry) is done; the consumer may append message lines.
  virtual bool finish(std::vector<std::string>& messages) = 0;
  // Writes what has been gathered; the consumer may append message lines.
  virtual void printOutput(std::vector<std::string>& messages) = 0;

  virtual void processFar(FARRecord* record) = 0;
  virtual void processAtr(ATR* record) = 0;
  virtual void processMir(MIR* record) = 0;
  virtual void processMrr(MRR* record) = 0;
  virtual void processPcr(PCR* record) = 0;
  virtual void processSbr(SBR* record) = 0;
  virtual void processHbr(HBR* record) = 0;
  virtual void processPmr(PMR* record) = 0;
  virtual void processPgr(PGR* record) = 0;
  virtual void processPlr(PLR* record) = 0;
  virtual void processRdr(RDR* record) = 0;
  virtual void processSdr(SDR* record) = 0;
  virtual void processWir(WIR* record) = 0;
  virtual void processWrr(WRR* record) = 0;
  virtual void processWcr(WCR* record) = 0;
  virtual void processPir(PIR* record) = 0;
  virtual void processPrr(PRR* record) = 0;
  virtual void processTsr(TSR* record) = 0;
  virtual void processPtr(PTR* record) = 0;
  virtual void processMpr(MPR* record) = 0;
  virtual void processFtr(FTR* record) = 0;
  virtual void processDtr(DTR* record) = 0;
  virtual void processGdr(GDR* record) = 0;
  virtual void processEps(EPS* record) = 0;
  virtual void processBps(BPS* record) = 0;

  // Replaces and reads the name of the consumer's output file (one output per zip entry).
  virtual void changeOutputFileName(const std::string& name) = 0;
  virtual std::string getOutputFileName() const = 0;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_USER_H_
