// Any bytes as the stored user-field values of a to-do (its FieldsData and
// FieldsData2 put together), read against a to-do list whose fields are a
// text, a date, a yes/no and a check-list field. Reading never raises or
// reads outside the bytes; what is read, packed and read again packs to
// the same bytes.

#include "fuzzdb.h"
#include "model/contactvalues.h"
#include "model/taskfield.h"
#include "model/todo.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The packed form is the to-do's own business; the target reads and writes it
// as loading and storing do.
class TFuzzToDo : public TToDo {
public:
    using TToDo::packFields;
    using TToDo::TToDo;
    using TToDo::unpackFields;
};

TToDoList* List() {
    static std::unique_ptr<TToDoList> list;
    if (!list) {
        TDB& db = fuzz::Database();
        {
            TTaskFieldList fields(&db, TItemType::itToDo);
            const struct {
                const char* name;
                TFieldType type;
            } made[] = {{"Room", TFieldType::ftText},
                        {"Due", TFieldType::ftDate},
                        {"Paid", TFieldType::ftYesNo},
                        {"Steps", TFieldType::ftCheckList}};
            for (const auto& m : made) {
                const int at = fields.AddField(QString::fromLatin1(m.name), 0);
                fields.Get(at)->setFieldType(static_cast<uint8_t>(m.type));
            }
            fields.Store();
        }
        list = std::make_unique<TToDoList>(&db);
    }
    return list.get();
}

void WriteSeeds() {
    TFuzzToDo todo(List());
    TTaskFieldList* fields = todo.Fields();
    const QString values[] = {QStringLiteral("Blue room \u00e4\u20ac"), QStringLiteral("24.12.2024"),
                              QStringLiteral("1"), QStringLiteral("one\r\ntwo")};
    for (int i = 0; i < fields->EnabledCount() && i < 4; ++i)
        todo.SetField(i, values[i]);
    fuzz::WriteSeed(QStringLiteral("all-fields"), todo.packFields());
    TFuzzToDo date(List());
    date.SetField(1, QStringLiteral("05.06."));
    fuzz::WriteSeed(QStringLiteral("date-without-year"), date.packFields());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    List();
    if (fuzz::WritingSeeds()) WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzToDo todo(List());
    todo.unpackFields(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QByteArray packed = todo.packFields();
    TFuzzToDo again(List());
    again.unpackFields(packed);
    if (again.packFields() != packed) std::abort();
    return 0;
}
