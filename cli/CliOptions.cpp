/*
 * Turns the command line's arguments into a checked set of options, and supplies the matching help
 * and version texts. Parsing goes through the arguments twice over: a loop first takes the options
 * wherever they stand and collects the remaining words, then the first word picks the command and
 * the rest are checked against it. Options are noted as bits while the command is still unknown
 * and compared with the command's own mask afterwards. One table of command names serves both
 * directions, from word to command and back. Nothing is printed here: a failure comes back as text
 * in the result's Error.
 */
#include "cli/CliOptions.h"

#include "common/ZadirProduct.h"

namespace {

struct TCommandName {
    TCliCommand Command;
    const char* Name;
};
// TCliCommand::None has no row, so no word can select it and CliCommandName gives it an empty
// string. A new command needs a row here, a mask in OptionsOf and a text in CliHelp.
constexpr TCommandName kCommands[] = {
    {TCliCommand::List, "list"},     {TCliCommand::Info, "info"},     {TCliCommand::Update, "update"},
    {TCliCommand::Export, "export"}, {TCliCommand::Import, "import"}, {TCliCommand::Sync, "sync"},
};

// Which options a command takes.
enum : unsigned {
    // One bit for each option, so that a set of them fits in one unsigned. --delay, --help and
    // --version have no bit: they go with every command and are never checked against a mask.
    oJson = 1,
    oSerial = 2,
    oAuto = 4,
    oTargets = 8,
    oLocal = 16,
    oYes = 32,
    oModel = 64,
    oForce = 128
};

unsigned OptionsOf(TCliCommand Command) {
    switch (Command) {
    case TCliCommand::List:
        return oJson;
    case TCliCommand::Info:
        return oJson | oSerial | oLocal;
    case TCliCommand::Update:
        return oJson | oSerial | oAuto | oTargets | oLocal | oYes;
    case TCliCommand::Export:
        return oJson | oSerial | oForce;
    case TCliCommand::Import:
    case TCliCommand::Sync:
        return oJson | oSerial | oModel;
    case TCliCommand::None:
        break;
    }
    // Reached for None, which takes no options. The switch has no default, so a compiler that
    // checks enum switches can point out a command without a mask.
    return 0;
}

// CliHelp appends this to each of its texts. The numbers are plain text: nothing here ties them to
// the statuses the program returns, so the two have to be changed together.
const char* const kExitCodes =
    "Exit status:\n"
    "  0  success (for update: also when there was nothing to update)\n"
    "  1  the update, export, import or sync failed\n"
    "  2  wrong usage\n"
    "  3  no module found, the chosen serial number is not on the bus, or another\n"
    "     program is driving the module\n"
    "  4  the database or an image could not be fetched or is unusable, or no\n"
    "     database is available at all (info too); nothing reached the module\n"
    "  128+n  stopped by signal n (SIGINT, SIGTERM) before anything reached the module\n";

// Gives one flag per target, indexed by TTarget, so the order of the list is lost and a name given
// twice counts once. The first bad item rejects the whole list: the result is then empty and Error
// is set. On success Error is left untouched.
std::optional<std::array<bool, TargetCount>> ParseTargets(const QString& List, QString& Error) {
    std::array<bool, TargetCount> Chosen{};
    // Empty items are kept by split, so a trailing comma as in "dsp," leads to a second lookup
    // with an empty key.
    for (const QString& Item : List.split(QLatin1Char(','))) {
        const QByteArray Key = Item.trimmed().toLatin1();
        const std::optional<TTarget> Target = TargetOfKey(Key.constData(), size_t(Key.size()));
        // The bundle is refused even if the lookup finds it, since it is not a choice the list
        // offers.
        if (!Target || *Target == tgBundle) {
            Error =
                QStringLiteral("unknown target \"%1\" (choose from controller, dsp, xmos, pwmdac-controller, "
                               "pwmdac-dsp)")
                    .arg(Item.trimmed());
            return std::nullopt;
        }
        Chosen[*Target] = true;
    }
    return Chosen;
}

} // namespace

QString CliCommandName(TCliCommand Command) {
    for (const TCommandName& Entry : kCommands)
        if (Entry.Command == Command)
            return QString::fromLatin1(Entry.Name);
    return QString();
}

// Expects the arguments without the program's name, because the first word that is not an option
// is taken as the command. Options may stand before or after it. When an option that takes a value
// is repeated, the last value stays.
TCliParse ParseCliArguments(const QStringList& Arguments) {
    TCliParse Parse;
    TCliOptions& O = Parse.Options;
    QStringList Positional;
    // Kept out of the options because it only serves the check against --targets. With or without
    // --auto, the automatic choice shows as O.Targets being empty.
    bool Auto = false;
    // The options seen so far, as bits. They can't be judged inside the loop, as in "--yes update"
    // the option comes before its command.
    unsigned Given = 0;
    // Returns a copy of Parse that still holds the options read up to the error, so a caller has
    // to look at Error before using them.
    const auto Fail = [&Parse](const QString& Error) {
        Parse.Error = Error;
        return Parse;
    };
    for (int I = 0; I < Arguments.size(); ++I) {
        const QString& A = Arguments[I];
        QString Value;
        // The part before the first "=", or the whole argument when there is none. "--serial=A=B"
        // gives the name "--serial" and, through TakeValue, the value "A=B".
        const QString Name = A.section(QLatin1Char('='), 0, 0);
        // "--serial S" and "--serial=S" alike.
        const auto TakeValue = [&] {
            if (A.size() > Name.size()) {
                Value = A.mid(Name.size() + 1);
                return true;
            }
            if (I + 1 >= Arguments.size())
                return false;
            // Moves the loop's own index on, so that the value is not read again as an option or a
            // command word.
            Value = Arguments[++I];
            return true;
        };
        if (A == QLatin1String("--help") || A == QLatin1String("-h"))
            O.Help = true;
        else if (A == QLatin1String("--version"))
            O.Version = true;
        else if (A == QLatin1String("--json"))
            Given |= oJson, O.Json = true;
        else if (A == QLatin1String("--auto"))
            Given |= oAuto, Auto = true;
        else if (A == QLatin1String("--local"))
            Given |= oLocal, O.Local = true;
        else if (A == QLatin1String("--yes") || A == QLatin1String("-y"))
            Given |= oYes, O.Yes = true;
        else if (A == QLatin1String("--force"))
            Given |= oForce, O.Force = true;
        else if (Name == QLatin1String("--serial")) {
            // The extra test catches "--serial=", where TakeValue succeeds with an empty value.
            if (!TakeValue() || Value.isEmpty())
                return Fail(QStringLiteral("--serial needs a serial number"));
            Given |= oSerial;
            O.Serial = Value;
        } else if (Name == QLatin1String("--targets")) {
            if (!TakeValue())
                return Fail(QStringLiteral("--targets needs a list of targets"));
            Given |= oTargets;
            QString Error;
            O.Targets = ParseTargets(Value, Error);
            if (!O.Targets)
                return Fail(Error);
        } else if (Name == QLatin1String("--model")) {
            if (!TakeValue())
                return Fail(QStringLiteral("--model needs pelvar or durnic"));
            Given |= oModel;
            const QString Model = Value.toLower();
            if (Model == QLatin1String("pelvar"))
                O.Model = mdPelvar;
            else if (Model == QLatin1String("durnic"))
                O.Model = mdDurnic;
            else
                return Fail(QStringLiteral("unknown model \"%1\" (pelvar or durnic)").arg(Value));
        } else if (Name == QLatin1String("--delay")) {
            bool Number = false;
            // TakeValue has to run first, since it fills Value. Text that is no number makes toInt
            // return 0, which is within the range, so Number must be tested as well. A missing
            // value leaves Number false and is refused the same way.
            const int Ms = TakeValue() ? Value.toInt(&Number) : -1;
            if (!Number || Ms < 0 || Ms > 1000)
                return Fail(QStringLiteral("--delay needs milliseconds from 0 to 1000"));
            O.DelayMs = Ms;
        } else if (A.startsWith(QLatin1Char('-')) && A.size() > 1)
            return Fail(QStringLiteral("unknown option %1").arg(A));
        else
            Positional << A;
    }
    // Without a command word, --help returns with the command None, for which CliHelp has the
    // general text. --version returns even when a command is given, and that word is then not
    // checked.
    if (O.Version || (O.Help && Positional.isEmpty()))
        return Parse;
    if (Positional.isEmpty())
        return Fail(QStringLiteral("no command given"));
    const QString Word = Positional.takeFirst();
    for (const TCommandName& Entry : kCommands)
        if (Word == QLatin1String(Entry.Name))
            O.Command = Entry.Command;
    // Relies on O.Command still being None when no name in the table matched.
    if (O.Command == TCliCommand::None)
        return Fail(QStringLiteral("unknown command \"%1\"").arg(Word));
    // Comes before the checks of options and arguments, so "export --help" works without a target
    // and a file. An unknown option has already failed in the loop.
    if (O.Help)
        return Parse;
    const unsigned Allowed = OptionsOf(O.Command);
    // For "list --serial S", Given is 2 and Allowed is 1, so 2 & ~1 leaves 2 and the call fails.
    // Only bits were kept, so the message can name the command but not the option.
    if (Given & ~Allowed)
        return Fail(QStringLiteral("an option was given that %1 does not take").arg(Word));
    if (Auto && O.Targets)
        return Fail(QStringLiteral("--auto and --targets exclude each other"));
    if (O.Command == TCliCommand::Export) {
        if (Positional.size() != 2)
            return Fail(QStringLiteral("export needs a target (controller, dsp or xmos) and a file"));
        const QByteArray Key = Positional[0].toLatin1();
        const std::optional<TTarget> Target = TargetOfKey(Key.constData(), size_t(Key.size()));
        // Only targets with an Area can be exported; other known targets get the same message as
        // an unknown word.
        if (!Target || !TargetInfo(*Target).Area)
            return Fail(
                QStringLiteral("export reads controller, dsp or xmos, not \"%1\"").arg(Positional[0]));
        O.ExportTarget = *Target;
        O.File = Positional[1];
    } else if (O.Command == TCliCommand::Import) {
        if (Positional.size() != 1)
            return Fail(QStringLiteral("import needs one file"));
        O.File = Positional[0];
    } else if (!Positional.isEmpty()) {
        return Fail(QStringLiteral("%1 takes no argument \"%2\"").arg(Word, Positional[0]));
    }
    return Parse;
}

// The version always has three decimals and a point, whatever the locale: 1.5 would print as
// 1.500.
QString CliVersionText() {
    return QStringLiteral("vendrel-zadir %1\n").arg(QString::number(ProgrammerSoftwareVersion, 'f', 3));
}

// None selects the general text. Each text ends with a blank line, which sets the exit codes off
// as a paragraph of their own. The options named here are written by hand and have to follow
// OptionsOf and ParseCliArguments.
QString CliHelp(TCliCommand Command) {
    QString Text;
    switch (Command) {
    case TCliCommand::None:
        Text = QStringLiteral(
            "Usage: vendrel-zadir <command> [options]\n"
            "Updates the firmware of the Vendrel ZADIR module and of the PWM DAC board behind it.\n"
            "\n"
            "Commands:\n"
            "  list                      the modules on the USB bus\n"
            "  info                      a module's firmware versions, the database's, and the automatic "
            "choice\n"
            "  update                    installs firmware: the whole update run of the updater's window\n"
            "  export TARGET FILE        saves the controller, dsp or xmos memory as an Intel HEX file\n"
            "  import FILE               puts a firmware file into the local database\n"
            "  sync                      makes the local database and its images those of the update server\n"
            "\n"
            "Options:\n"
            "  --serial S                the module with serial number S (needed when several are "
            "connected)\n"
            "  --json                    one JSON document on standard output, nothing else there\n"
            "  --delay MS                pause before each command to the module (default 5)\n"
            "  --help                    this text; after a command, that command's help\n"
            "  --version                 the program's version\n"
            "\n"
            "Environment: VENDREL_UPDATE_URL (the update server), VENDREL_EXTRA_CA_CERTS (a PEM file of\n"
            "certificates trusted besides the system's), VENDREL_LOCK_DIR (a folder that gives the\n"
            "module locks a scope of their own). The log: vendrel-zadir-log.txt in ~/Documents/Vendrel,\n"
            "beside the window's.\n"
            "\n");
        break;
    case TCliCommand::List:
        Text = QStringLiteral("Usage: vendrel-zadir list [--json]\n"
                              "One line for each module on the bus: serial number, model (Pelvar, Durnic or\n"
                              "unknown) and mode (application or bootloader).\n\n");
        break;
    case TCliCommand::Info:
        Text = QStringLiteral(
            "Usage: vendrel-zadir info [--serial S] [--local] [--json]\n"
            "The module's six versions (bundle, controller, DSP, XMOS, PWM DAC controller, PWM DAC DSP),\n"
            "those of the database in use and where it comes from (online, local), and which targets the\n"
            "automatic choice would update. --local uses the local database even when the server's is "
            "there.\n\n");
        break;
    case TCliCommand::Update:
        Text = QStringLiteral(
            "Usage: vendrel-zadir update [--serial S] [--auto | --targets LIST] [--local] [--yes] [--json]\n"
            "Downloads and checks the images, then switches the module into its bootloader, erases, "
            "programs,\n"
            "verifies and signs each chosen target and writes the new versions; ends with the run's "
            "summary.\n"
            "  --auto          the automatic choice (the default); an up-to-date module is left alone\n"
            "                  (started into its application when it runs its bootloader)\n"
            "  --targets LIST  comma-separated from controller,dsp,xmos,pwmdac-controller,pwmdac-dsp\n"
            "  --local         \"Force use local firmware\": the local database and its images\n"
            "  --yes           no question; without it the update asks once on a terminal, and refuses\n"
            "                  without one\n"
            "Progress goes to standard error. SIGINT and SIGTERM during programming let the run finish "
            "first;\n"
            "do not unplug the module until the summary. During a download they end it at once.\n\n");
        break;
    case TCliCommand::Export:
        Text = QStringLiteral(
            "Usage: vendrel-zadir export controller|dsp|xmos FILE [--serial S] [--force] [--json]\n"
            "Reads the target's whole memory from the module and writes it to FILE as Intel HEX.\n"
            "FILE is written only once the whole memory is read: a failed or stopped export\n"
            "leaves an old FILE as it was, or none. An existing FILE is replaced only with\n"
            "--force, keeping its mode; a folder, FIFO, device or a link that points nowhere is\n"
            "refused, and so is a FILE that appears while the module is read.\n\n");
        break;
    case TCliCommand::Import:
        Text = QStringLiteral(
            "Usage: vendrel-zadir import FILE [--model pelvar|durnic | --serial S] [--json]\n"
            "Checks a firmware file (its name: prefix, blank, version, \".hex\") and puts it into the local\n"
            "database of the model; \"update --local\" installs it. The model is that of the module on the\n"
            "bus unless --model or --serial names it.\n\n");
        break;
    case TCliCommand::Sync:
        Text = QStringLiteral(
            "Usage: vendrel-zadir sync [--model pelvar|durnic | --serial S] [--json]\n"
            "Fetches the update server's database and every image it lists, and makes them the\n"
            "local database of the model.\n\n");
        break;
    }
    return Text + QString::fromLatin1(kExitCodes);
}
