// The module formats libopenmpt's build for the intro's page leaves out.
//
// Built by tools/web_libs.sh into libopenmpt_page.a in place of the loaders
// of every format but MOD (with its 15-sample and packed kinds), S3M, XM and
// IT (with MPTM): each left-out format answers that a file is not of it, as
// its own loader does for a file of another format, so libopenmpt goes on
// to the next one and refuses a module no kept loader reads. The loaders
// are most of the library's size, and a page with its music must stay
// small. The two sample decoders that live in left-out loaders' files are
// used only by those formats' samples.
//
// Compiled against the internal headers of Debian's libopenmpt source (the
// declarations in soundlib/Sndfile.h of the version web_libs.sh builds); a
// version that adds a format fails to link here, not at run time.
#include "stdafx.h"

#include "Loaders.h"

OPENMPT_NAMESPACE_BEGIN

#define INTRO_FORMAT_LEFT_OUT(format)                                                                  \
  CSoundFile::ProbeResult CSoundFile::ProbeFileHeader##format(MemoryFileReader, const uint64 *) {      \
    return ProbeFailure;                                                                               \
  }                                                                                                    \
  bool CSoundFile::Read##format(FileReader &, ModLoadingFlags) { return false; }

INTRO_FORMAT_LEFT_OUT(STM)
INTRO_FORMAT_LEFT_OUT(STX)
INTRO_FORMAT_LEFT_OUT(MED)
INTRO_FORMAT_LEFT_OUT(MTM)
INTRO_FORMAT_LEFT_OUT(MDL)
INTRO_FORMAT_LEFT_OUT(DBM)
INTRO_FORMAT_LEFT_OUT(FAR)
INTRO_FORMAT_LEFT_OUT(AMS)
INTRO_FORMAT_LEFT_OUT(AMS2)
INTRO_FORMAT_LEFT_OUT(OKT)
INTRO_FORMAT_LEFT_OUT(PTM)
INTRO_FORMAT_LEFT_OUT(ULT)
INTRO_FORMAT_LEFT_OUT(DMF)
INTRO_FORMAT_LEFT_OUT(DSM)
INTRO_FORMAT_LEFT_OUT(AMF_Asylum)
INTRO_FORMAT_LEFT_OUT(AMF_DSMI)
INTRO_FORMAT_LEFT_OUT(PSM)
INTRO_FORMAT_LEFT_OUT(PSM16)
INTRO_FORMAT_LEFT_OUT(MT2)
INTRO_FORMAT_LEFT_OUT(ITP)
INTRO_FORMAT_LEFT_OUT(GDM)
INTRO_FORMAT_LEFT_OUT(IMF)
INTRO_FORMAT_LEFT_OUT(DIGI)
INTRO_FORMAT_LEFT_OUT(DTM)
INTRO_FORMAT_LEFT_OUT(PLM)
INTRO_FORMAT_LEFT_OUT(AM)
INTRO_FORMAT_LEFT_OUT(J2B)
INTRO_FORMAT_LEFT_OUT(SymMOD)
INTRO_FORMAT_LEFT_OUT(MUS_KM)
INTRO_FORMAT_LEFT_OUT(FMT)
INTRO_FORMAT_LEFT_OUT(SFX)
INTRO_FORMAT_LEFT_OUT(STP)
INTRO_FORMAT_LEFT_OUT(DSym)
INTRO_FORMAT_LEFT_OUT(669)
INTRO_FORMAT_LEFT_OUT(C67)
INTRO_FORMAT_LEFT_OUT(MO3)

// AMS's and DMF's packed samples: nothing is unpacked.
void AMSUnpack(mpt::const_byte_span, mpt::byte_span, int8) {}
uintptr_t DMFUnpack(FileReader &, uint8 *, uint32) { return 0; }

OPENMPT_NAMESPACE_END
