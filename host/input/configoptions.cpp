// SPDX-License-Identifier: MIT
#include "host/input/configoptions.h"

namespace fxhost {
namespace {

// Turns the settings of a parsed configuration file into command-line arguments. ArgumentsOfConfig
// takes them in file order: FormOf looks up the key's form, CheckKey turns away unknown and
// repeated keys, and ArgumentOf builds the text. The caller's result is written only after every
// setting has passed.
const OptionForm *FormOf(const QVector<OptionForm> &forms, const QString &key)
{
    for (const OptionForm &f : forms) {
        if (f.name == key)
            return &f;
    }
    return nullptr;
}

// The argument a setting stands for; empty for a flag set false.
bool ArgumentOf(const ConfigSetting &s, const OptionForm &form, QString *argument, QString *message)
{
    // Key and value form a single argument, so a value with spaces or a leading dash stays
    // attached to its key.
    if (form.takesValue) {
        if (s.value.isEmpty()) {
            *message = QStringLiteral("%1 needs a value").arg(s.key);
            return false;
        }
        *argument = QStringLiteral("--%1=%2").arg(s.key, s.value);
        return true;
    }
    if (s.value == QLatin1String("true")) {
        *argument = QStringLiteral("--") + s.key;
        return true;
    }
    if (s.value == QLatin1String("false")) {
        // The empty argument tells ArgumentsOfConfig to add nothing, while the setting still
        // counts as valid.
        argument->clear();
        return true;
    }
    *message = QStringLiteral("%1 is a flag: true or false, not '%2'").arg(s.key, s.value);
    return false;
}

bool CheckKey(const ConfigSetting &s, const OptionForm *form, const QMap<QString, int> &seen,
              QString *message)
{
    if (!form) {
        *message =
            s.key == QLatin1String("config")
                ? QStringLiteral("config: a configuration file cannot name another")
                : QStringLiteral("unknown key '%1': the keys are fxhost's long options").arg(s.key);
        return false;
    }
    if (seen.contains(s.key) && !form->repeats) {
        *message = QStringLiteral("%1 set a second time (first on line %2)")
                       .arg(s.key)
                       .arg(seen.value(s.key));
        return false;
    }
    return true;
}

}  // namespace

bool ArgumentsOfConfig(const ConfigFile &config, const QVector<OptionForm> &forms,
                       const QStringList &overridden, ConfigArguments *out, QString *error)
{
    ConfigArguments result;
    QMap<QString, int> seen;
    for (const ConfigSetting &s : config.settings) {
        const OptionForm *form = FormOf(forms, s.key);
        QString message;
        QString argument;
        // CheckKey must run first: it fails on a null form, which keeps the dereference for
        // ArgumentOf from being reached.
        if (!CheckKey(s, form, seen, &message) || !ArgumentOf(s, *form, &argument, &message)) {
            *error = QStringLiteral("%1:%2: %3").arg(config.name).arg(s.line).arg(message);
            return false;
        }
        if (!seen.contains(s.key))
            seen.insert(s.key, s.line);
        // Tested only here, so an overridden setting is still checked and its line recorded.
        if (!argument.isEmpty() && !overridden.contains(s.key))
            result.arguments << argument;
    }
    result.lines = seen;
    *out = result;
    return true;
}

}  // namespace fxhost
