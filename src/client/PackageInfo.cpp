/*
 * Builds, copies, measures, reads and writes a package record through helpers that run over its
 * field list, so no method here names a single field.
 */
#include "client/PackageInfo.h"

CPackageInfo::CPackageInfo() {
    // Numbers and fixed texts start zero; each variable text holds just its terminating zero.
    ForEachWireField<CPackageInfo>([this](const auto& f) {
        if constexpr (!WireKindOf<decltype(f)>::kFixed) {
            (this->*f.member).SetText("");
        }
    });
}

// The in-class initialisers have run by now, so the assignment works on zeroed members and both
// kinds of copy follow one rule.
CPackageInfo::CPackageInfo(const CPackageInfo& other) {
    *this = other;
}

CPackageInfo& CPackageInfo::operator=(const CPackageInfo& other) {
    if (this != &other) {
        CopyWireFields(*this, other);
    }
    return *this;
}

uint32_t CPackageInfo::GetLength() const {
    return WireLength(*this);
}

int CPackageInfo::Read(CReadPktStreamData& stream) {
    return ReadWireFields(stream, *this);
}

void CPackageInfo::ReadAccepted(CReadPktStreamData& stream) {
    ReadAcceptedWireFields(stream, *this);
}

int CPackageInfo::Write(CWritePktStreamData& stream) const {
    return WriteWireFields(stream, *this);
}
