# bash completion for intro and introkit
_intro() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --block|--trace|--dump-block) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --scale|--key-at) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--block --headless --key-at --trace --digest --dump-block --terminal --scale --no-aspect --fullscreen --vsync --pacing-report --help --version" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -X '!*.@(block|toml)' -- "$cur") $(compgen -d -- "$cur"))
  fi
}
_introkit() {
  local cur=${COMP_WORDS[COMP_CWORD]} cmd=${COMP_WORDS[1]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "new watch build check show dump record --help --version" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    case $cmd in
      build) COMPREPLY=($(compgen -W "-o --output --help" -- "$cur")) ;;
      show) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
      record) COMPREPLY=($(compgen -W "-o --output --frames --key-at --seconds --scale --aspect --gif-rate --lossless --help" -- "$cur")) ;;
      *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    esac
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _intro intro
complete -o filenames -F _introkit introkit
