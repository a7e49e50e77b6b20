#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The program's data module: the SQL script texts the schema upgrade runs,
// by name. It lives from start to end of the program.
class TDM : public QObject {
public:
    explicit TDM(QObject* parent = nullptr) : QObject(parent) { setObjectName(QStringLiteral("DM")); }

    QMap<QString, QString> Scripts;
};
