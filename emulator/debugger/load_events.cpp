// Load events in order of definition; numbers count up over the run and are not reused.
#include "emulator/debugger/load_events.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/small_commands.h"
#include "emulator/debugger/startup.h"

namespace {

// Holds the LOAD events that stop the program, and can run commands, when a module with a matching
// name is loaded. SET EVENT appends to the events list; SHOW and DROP EVENT share for_items() to
// pick entries by number, by range or as a whole; check_load_events() compares a module name with
// each entry. Names are put into upper case both when stored and when checked, so the comparison
// itself is exact. New events go to the end, which keeps the list in ascending order of number.
struct load_event {
    std::optional<std::string> name;  // upper case; none for '*'
    std::optional<std::string> commands;
    uint32_t number;
    uint32_t prefix;  // 0 an exact name, else the characters before the '*'
};

std::vector<load_event> events;
// Incremented before use, so the first event is 1; dropping events does not lower it.
uint32_t last_number;

std::string shown_name(const load_event &e) { return e.name ? *e.name + (e.prefix ? "*" : "") : "*"; }

bool matches(const load_event &e, const std::string &module) {
    if (!e.name) return true;
    // ABC* is stored as ABC with prefix 3: it matches ABC and ABCD, but not AB.
    if (e.prefix) return module.compare(0, e.prefix, *e.name) == 0 && module.size() >= e.prefix;
    return module == *e.name;
}

void fail(const char *message) {
    dbg_print_error(message);
    skip_line();
}

// Walks the items of SHOW EVENT or DROP EVENT, calling act for each event they name.
template <typename Act>
void for_items(bool drop, Act act) {
    int t = next_token();
    // A bare SHOW EVENT lists everything, while a bare DROP EVENT is not taken as all here but
    // goes on to the item reader.
    if (!drop && t == TOKEN_END_OF_LINE) {
        if (events.empty()) dbg_print("No events are currently set.");
        for (const load_event &e : events) act(e);
        return;
    }
    for (;;) {
        // Starts from the token already read and leaves the one after the item in lex.token, where
        // the comma test below looks for it.
        number_range item = read_number_range(SUB_LOAD);
        switch (item.kind) {
        case number_range::BAD: return fail("Invalid event type or identifier.");
        case number_range::BAD_RANGE: return fail("Invalid event identifier range.");
        case number_range::ALL:
        case number_range::KEYWORD:
            if (events.empty())
                dbg_print(item.kind == number_range::ALL ? "No events are currently set."
                                                         : "No LOAD events are currently set.");
            for (size_t i = 0; i < events.size();) {
                const size_t before = events.size();
                act(events[i]);
                // When act has erased the entry, the next one has moved into slot i, so the index
                // advances only if the size is unchanged.
                if (events.size() == before) i++;
            }
            break;
        case number_range::NUMBER:
        case number_range::RANGE: {
            bool found = false;
            for (size_t i = 0; i < events.size();) {
                const size_t before = events.size();
                if (events[i].number >= item.first && events[i].number <= item.last) {
                    found = true;
                    act(events[i]);
                }
                if (events.size() == before) i++;
            }
            // Only a single number that is not set is reported; a range that covers no event
            // passes silently.
            if (!found && item.kind == number_range::NUMBER) dbg_errorf("Event %u is not set.", item.first);
            break;
        }
        }
        if (lex.token != TOKEN_COMMA) return;
        next_token();
    }
}

}  // namespace

void cmd_set_event() {
    if (next_token() != TOKEN_KEYWORD || lex.keyword != SUB_LOAD) return fail("Expected LOAD after EVENT.");
    load_event event{};
    // In this mode ABC* arrives as one identifier, and a name such as PSW is not turned into a
    // keyword.
    int t = next_token_in_mode(MODE_STAR);
    if (t == TOKEN_IDENTIFIER) {
        std::string name = lex.identifier;
        for (char &c : name)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (name.size() > 1 && name.back() == '*') {
            name.pop_back();
            event.prefix = uint32_t(name.size());
        }
        // Measured without the star, so eight characters and a star are still accepted.
        if (name.size() > 8) return fail("Expected program name or * after EVENT LOAD.");
        event.name = name;
    } else if (t != TOKEN_STAR) {
        return fail("Expected program name or * after EVENT LOAD.");
    }
    if (next_token() == TOKEN_KEYWORD && lex.keyword == SUB_DO) {
        // Takes everything to the end of the line as the command text, or just the string if it is
        // quoted.
        if (next_token_in_mode(MODE_REST) != TOKEN_STRING) return fail("Expected one or more commands after DO");
        event.commands = lex.text;
        next_token();
    }
    // Assigned after all operand checks, so a rejected command uses up no number.
    event.number = ++last_number;
    events.push_back(event);
    dbg_printf("LOAD %s event %u set.", shown_name(event).c_str(), event.number);
}

void cmd_show_event() {
    for_items(false, [](const load_event &e) {
        if (e.commands)
            dbg_printf("%u : LOAD %s DO %s", e.number, shown_name(e).c_str(), e.commands->c_str());
        else
            dbg_printf("%u : LOAD %s", e.number, shown_name(e).c_str());
    });
}

void cmd_drop_event() {
    for_items(true, [](const load_event &e) {
        // Printed before the erase, because e refers to the list element itself.
        dbg_printf("LOAD %s event %u dropped.", shown_name(e).c_str(), e.number);
        for (auto it = events.begin(); it != events.end(); ++it)
            if (&*it == &e) {
                // Found by address, not by value. The erase makes both e and the iterator
                // unusable, hence the immediate return.
                events.erase(it);
                return;
            }
    });
}

void check_load_events(const char *module_name) {
    // The upper-case copy serves matching only; the message and the parameters keep the caller's
    // spelling.
    std::string module = module_name;
    for (char &c : module)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    bool stop = false;
    // Goes through the whole list, so several events can trigger on one load, each with its own
    // message and commands.
    for (const load_event &e : events) {
        if (!matches(e, module)) continue;
        dbg_printf("Event %u triggered for LOAD %s", e.number, module_name);
        if (e.commands) {
            frame_ptr frame = std::make_shared<param_frame>();
            frame->name = "EVENT";
            // The frame carries the event number as its line, so the commands can be traced back
            // to their event.
            frame->line = e.number;
            if (e.commands->find('=') != std::string::npos) frame->params = {std::to_string(e.number), module_name};
            push_param_frame(frame);
            push_command_string(*e.commands, frame);
        }
        // An event without commands stops the program as well.
        stop = true;
    }
    if (stop) {
        run_ctl.stop_request = 1;
        // Only states below RUN_ENDED are switched to stepping, so a run that has ended is not set
        // going again.
        if (run_ctl.run_state < RUN_ENDED) run_ctl.run_state = RUN_STEP;
        debug_hooks_changed();
    }
}
