# bash completion for quillmark-setup
#
# Options, the modes and what goes with each, and DISK arguments: disk image
# files and block devices. It needs nothing of the bash-completion package,
# so it also works sourced on its own.

# Names under $1 that can be a DISK: everything but character devices, pipes
# and sockets (directories too, to go on into them); with an empty $1 or one
# on the way to /dev/, also every whole disk that has sectors.
_quillmark_setup_disks()
{
    local name
    while IFS= read -r name; do
        [[ -c $name || -p $name || -S $name ]] || COMPREPLY+=("$name")
    done < <(compgen -f -- "$1")
    if [[ -z $1 || /dev/ == "$1"* || $1 == /dev/* ]]; then
        local block size
        for block in /sys/block/*; do
            [[ -r $block/size ]] && read -r size < "$block/size" && ((size > 0)) || continue
            name=/dev/${block##*/}
            [[ $name == "$1"* && -b $name && " ${COMPREPLY[*]} " != *" $name "* ]] &&
                COMPREPLY+=("$name")
        done
    fi
}

_quillmark_setup()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # What follows an option that takes a value.
    case $prev in
        --geometry)
            COMPREPLY=($(compgen -W '255/63 16/63' -- "$cur"))
            return
            ;;
        --seconds)
            COMPREPLY=($(compgen -W '3 10' -- "$cur"))
            return
            ;;
        --drive-a)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --install | --from | --restore | --backup-mbr | --backup-all)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            # A menu file can come from standard input.
            [[ $prev == --install && - == "$cur"* ]] && COMPREPLY+=(-)
            return
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac

    local modes=(--list --menu --install --enable --disable --uninstall
                 --backup-mbr --backup-all --restore --check --test-boot)
    local mode= given=' ' i m
    for ((i = 1; i < COMP_CWORD; i++)); do
        for m in "${modes[@]}"; do
            [[ ${COMP_WORDS[i]} == "$m" ]] && mode=$m
        done
        given+="${COMP_WORDS[i]} "
    done

    if [[ $cur == -* ]]; then
        # Before a mode: the mode or the screen program's options; after
        # one: what goes with it. Each option once.
        local offer=(--geometry --drive-a)
        case $mode in
            '') offer+=(-h --help -V --version "${modes[@]}") ;;
            --list | --menu | --check) offer+=(--json) ;;
            --test-boot) offer+=(--json --seconds) ;;
            --install) offer+=(--overwrite --no-act) ;;
            --enable | --disable | --restore) offer+=(--no-act) ;;
            --uninstall)
                [[ $given == *' --from '* || $given == *' --standard '* ]] ||
                    offer+=(--from --standard)
                offer+=(--no-act)
                ;;
        esac
        local o
        for o in "${offer[@]}"; do
            [[ $o == "$cur"* && $given != *" $o "* ]] && COMPREPLY+=("$o")
        done
        return
    fi

    compopt -o filenames 2>/dev/null
    _quillmark_setup_disks "$cur"
} &&
    complete -F _quillmark_setup quillmark-setup
