#include "common/StampJson.h"

#include "common/RecordJson.h"

Json StampToJson(const Stamp& stamp) {
    return RecordToJson(stamp);
}

Stamp StampField(const JsonFields& fields, const char* key) {
    Stamp stamp;
    JsonKind<Stamp>::From(fields, key, stamp);
    return stamp;
}
